// One key press that moves a list's cursor, with the redraw of the screen
// model it causes: its cost must not grow with the number of rows.
#include <benchmark/benchmark.h>

#include "elistbox.h"
#include "ewindow.h"
#include "front/frontend.h"
#include "widgets/screen.h"

static void BM_CursorKeyAndRedraw(benchmark::State& state)
{
	eWindow window(0);
	window.cmove(ePoint(100, 220));
	window.cresize(eSize(550, 310));
	auto* list = new eListBox<eListBoxEntryText>(&window);
	list->move(ePoint(10, 10));
	list->resize(eSize(530, 230));
	const int rows = static_cast<int>(state.range(0));
	list->beginAtomic();
	for (int i = 0; i < rows; ++i)
		new eListBoxEntryText(list, "a music file with a name of ordinary length " + std::to_string(i) + ".mp3",
		                      "nodir");
	list->endAtomic();
	window.show();
	window.setFocus(list);
	for (auto _ : state)
	{
		boxhost::deliverKey(boxhost::Key::down);
		benchmark::DoNotOptimize(&boxhost::renderScreen());
	}
	state.counters["rows"] = rows;
}
BENCHMARK(BM_CursorKeyAndRedraw)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
