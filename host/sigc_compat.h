#pragma once
// The plug-in binds member functions with SigC::slot and derives its windows from
// SigC::ObjectBase; both are thin names for libsigc++ 3.
#include <sigc++/sigc++.h>

namespace SigC
{
using ObjectBase = sigc::trackable;

template <class T, class R, class... A>
auto slot(T& obj, R (T::*method)(A...))
{
	return sigc::mem_fun(obj, method);
}
} // namespace SigC
