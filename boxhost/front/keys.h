#pragma once
// Key delivery's view of text editing, for the terminal front end.
class eTextInputField;

namespace boxhost
{
// The text field of the active window that is being edited, or none.
eTextInputField* editedField();
// Takes back the last character typed into the field being edited.
void eraseTypedChar();
} // namespace boxhost
