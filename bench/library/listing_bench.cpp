// The listing of a large folder against the least work any listing must do:
// read the folders, learn each entry's type, sort the names by bytes.
//
// Tree: 2,000 playable files in the top folder and 100 sub-directories of 100
// files each. Prints the ratio of each listing to the fast floor, and the
// resident memory that a listing of the tree holds per row.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vovedadav_access.h"

namespace
{
constexpr int topFiles = 2000;
constexpr int subDirs = 100;
constexpr int filesPerDir = 100;
constexpr int rows = 1 + subDirs + topFiles + subDirs * filesPerDir;

std::string root; // holds music/ and the settings file

void makeTree()
{
	const char* base = std::getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/vove-bench-XXXXXX";
	if (!mkdtemp(pattern.data()))
		std::abort();
	root = pattern;
	const std::string music = root + "/music";
	mkdir(music.c_str(), 0755);
	mkdir((root + "/empty").c_str(), 0755);
	char name[64];
	for (int i = 0; i < topFiles; ++i)
	{
		std::snprintf(name, sizeof name, "/track %04d.mp3", i);
		std::ofstream(music + name);
	}
	for (int d = 0; d < subDirs; ++d)
	{
		std::snprintf(name, sizeof name, "/album %03d", d);
		const std::string dir = music + name;
		mkdir(dir.c_str(), 0755);
		for (int i = 0; i < filesPerDir; ++i)
		{
			std::snprintf(name, sizeof name, "/song %03d.ogg", i);
			std::ofstream(dir + name);
		}
	}
	std::ofstream(root + "/settings") << "random=0\nbackground=0\npath=" << root << "/empty\n";
	setenv("VOVEDADAV_CONFIG", (root + "/settings").c_str(), 1);
}

void removeTree()
{
	const std::string command = "rm -rf '" + root + "'";
	if (std::system(command.c_str()) != 0)
		std::fprintf(stderr, "could not remove %s\n", root.c_str());
}

// The floor: every folder read once, each entry's type known, names sorted.
// With trustType, readdir's type is taken where it is given (stat only for
// links and unknown types); otherwise every entry is stat'ed.
void floorListing(bool trustType, std::vector<std::string>& files, std::vector<std::string>& dirs)
{
	files.clear();
	dirs.clear();
	auto scan = [&](const std::string& dirName, bool top) {
		DIR* dir = opendir(dirName.c_str());
		if (!dir)
			return;
		while (const dirent* e = readdir(dir))
		{
			if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
				continue;
			bool isDir = e->d_type == DT_DIR;
			if (!trustType || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
			{
				struct stat st;
				if (stat((dirName + "/" + e->d_name).c_str(), &st) != 0)
					continue;
				isDir = S_ISDIR(st.st_mode);
			}
			if (isDir && top)
				dirs.emplace_back(e->d_name);
			else if (!isDir)
				files.emplace_back(e->d_name);
		}
		closedir(dir);
	};
	const std::string music = root + "/music";
	scan(music, true);
	std::sort(dirs.begin(), dirs.end());
	for (const std::string& d : dirs)
		scan(music + "/" + d, false);
	std::sort(files.begin(), files.end());
}

void BM_FloorStatAll(benchmark::State& state)
{
	std::vector<std::string> files, dirs;
	for (auto _ : state)
	{
		floorListing(false, files, dirs);
		benchmark::DoNotOptimize(files.data());
	}
	state.counters["entries"] = static_cast<double>(files.size() + dirs.size());
}

void BM_Floor(benchmark::State& state)
{
	std::vector<std::string> files, dirs;
	for (auto _ : state)
	{
		floorListing(true, files, dirs);
		benchmark::DoNotOptimize(files.data());
	}
	state.counters["entries"] = static_cast<double>(files.size() + dirs.size());
}

// loadplayliste: scan, sub-directory scan, order and rows.
void listing(benchmark::State& state, bool random)
{
	Vovedadav w("0");
	VovedadavTest::path(w) = root + "/music";
	VovedadavTest::randomMode(w) = random;
	for (auto _ : state)
		w.loadplayliste();
	if (VovedadavTest::playList(w)->getCount() != rows)
		state.SkipWithError("wrong number of rows");
	state.counters["rows"] = VovedadavTest::playList(w)->getCount();
}

void BM_ListingNameOrder(benchmark::State& state)
{
	listing(state, false);
}

void BM_ListingRandomOrder(benchmark::State& state)
{
	listing(state, true);
}

BENCHMARK(BM_FloorStatAll)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ListingNameOrder)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ListingRandomOrder)->Unit(benchmark::kMillisecond)->MinTime(0.5);

long residentBytes()
{
	long pages = 0, resident = 0;
	if (FILE* f = std::fopen("/proc/self/statm", "r"))
	{
		if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
			resident = 0;
		std::fclose(f);
	}
	return resident * sysconf(_SC_PAGESIZE);
}

// What one listing of the tree keeps: resident memory and heap in use, per row.
void reportMemory()
{
	Vovedadav w("0");
	VovedadavTest::path(w) = root + "/music";
	const long residentBefore = residentBytes();
	const size_t heapBefore = mallinfo2().uordblks;
	w.loadplayliste();
	const long residentAfter = residentBytes();
	const size_t heapAfter = mallinfo2().uordblks;
	std::printf("memory: %d rows, %.0f bytes resident per row, %.0f bytes of heap per row (target < 400)\n",
	            VovedadavTest::playList(w)->getCount(), double(residentAfter - residentBefore) / rows,
	            double(heapAfter - heapBefore) / rows);
}

// Keeps each benchmark's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
	std::map<std::string, double> times;
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs)
			times[run.benchmark_name()] = run.GetAdjustedRealTime();
		ConsoleReporter::ReportRuns(runs);
	}
};
} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	makeTree();
	reportMemory();
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto time = [&](const std::string& name) {
		for (const auto& [run, t] : reporter.times)
			if (run.rfind(name + "/", 0) == 0 || run == name)
				return t;
		return 0.0;
	};
	const double floor = time("BM_Floor");
	if (floor > 0)
	{
		std::printf("floor stating every entry: %.2fx the fast floor\n", time("BM_FloorStatAll") / floor);
		std::printf("listing in name order:     %.2fx the fast floor (target <= 1.5)\n",
		            time("BM_ListingNameOrder") / floor);
		std::printf("listing in random order:   %.2fx the fast floor (target <= 1.5)\n",
		            time("BM_ListingRandomOrder") / floor);
	}
	removeTree();
	benchmark::Shutdown();
	return 0;
}
