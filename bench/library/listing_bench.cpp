// The listing of a large folder against the least work any listing must do:
// read the folders, learn each entry's type from readdir, sort the names by
// bytes, written as a plain C loop.
//
// Tree: 2,000 playable files in the top folder and 100 sub-directories of 100
// files each. The ratios are of CPU time, with floor and listing runs taken in
// turn (so that a change of load on the machine hits both alike), in this
// process and in fresh processes (the first listing of a process, as after the
// plug-in has been started); also the resident memory a listing holds per row.
//
// Playlist: an M3U of 100,000 lines in a folder of its own, paths of 1,000
// artists' folders with 10 albums of 10 tracks each, in a shuffled order, so
// that neighbours in name order share long beginnings; its floor reads the
// file, splits the lines and sorts them the same plain way.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vovedadav_access.h"

namespace
{
constexpr int topFiles = 2000;
constexpr int subDirs = 100;
constexpr int filesPerDir = 100;
constexpr int rows = 1 + subDirs + topFiles + subDirs * filesPerDir;
constexpr int playlistEntries = 100000;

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
	mkdir((root + "/playlist").c_str(), 0755);
	std::vector<std::string> lines;
	for (int i = 0; i < playlistEntries; ++i)
	{
		std::snprintf(name, sizeof name, "Artist %03d/Album %d/%02d Song.mp3", i / 100, i / 10 % 10, i % 10);
		lines.push_back("/media/hdd/music/" + std::string(name));
	}
	std::shuffle(lines.begin(), lines.end(), std::mt19937(26));
	std::ofstream m3u(root + "/playlist/list.m3u");
	for (const std::string& line : lines)
		m3u << line << '\n';
	m3u.close();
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
// links and unknown types); otherwise every entry is stat'ed. Plain C: the
// names are copied into one block and their offsets sorted with qsort.
struct Names
{
	// The names one after the other, NUL-terminated, in one block that is
	// kept from run to run; `at` holds where each begins.
	char* text = nullptr;
	size_t used = 0, size = 0;
	size_t* at = nullptr;
	size_t count = 0, room = 0;
	void add(const char* name)
	{
		const size_t length = std::strlen(name) + 1;
		if (used + length > size)
		{
			size = size ? 2 * size : 65536;
			text = static_cast<char*>(std::realloc(text, size));
		}
		if (count == room)
		{
			room = room ? 2 * room : 1024;
			at = static_cast<size_t*>(std::realloc(at, room * sizeof *at));
		}
		std::memcpy(text + used, name, length);
		at[count++] = used;
		used += length;
	}
	const char* operator[](size_t i) const { return text + at[i]; }
	void clear() { used = count = 0; }
	void release()
	{
		std::free(text);
		std::free(at);
	}
	void sort()
	{
		sortText = text;
		std::qsort(at, count, sizeof *at, [](const void* a, const void* b) {
			return std::strcmp(sortText + *static_cast<const size_t*>(a), sortText + *static_cast<const size_t*>(b));
		});
	}
	static const char* sortText;
};
const char* Names::sortText = nullptr;

void scanFolder(const char* dirName, bool top, bool trustType, Names& files, Names& dirs)
{
	DIR* dir = opendir(dirName);
	if (!dir)
		return;
	char full[4096];
	while (const dirent* e = readdir(dir))
	{
		if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
			continue;
		bool isDir = e->d_type == DT_DIR;
		if (!trustType || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
		{
			struct stat st;
			std::snprintf(full, sizeof full, "%s/%s", dirName, e->d_name);
			if (stat(full, &st) != 0)
				continue;
			isDir = S_ISDIR(st.st_mode);
		}
		if (isDir && top)
			dirs.add(e->d_name);
		else if (!isDir)
			files.add(e->d_name);
	}
	closedir(dir);
}

void floorListing(bool trustType, Names& files, Names& dirs)
{
	files.clear();
	dirs.clear();
	const std::string music = root + "/music";
	scanFolder(music.c_str(), true, trustType, files, dirs);
	dirs.sort();
	char sub[4096];
	for (size_t i = 0; i < dirs.count; ++i)
	{
		std::snprintf(sub, sizeof sub, "%s/%s", music.c_str(), dirs[i]);
		scanFolder(sub, false, trustType, files, dirs);
	}
	files.sort();
}

// The playlist's floor: the file read whole, its lines split off and sorted.
void floorPlaylist(Names& lines)
{
	lines.clear();
	const std::string file = root + "/playlist/list.m3u";
	const int fd = open(file.c_str(), O_RDONLY);
	if (fd < 0)
		return;
	static char buffer[16384];
	std::string line;
	for (;;)
	{
		const ssize_t got = read(fd, buffer, sizeof buffer);
		if (got <= 0)
			break;
		for (const char *at = buffer, *end = buffer + got; at < end;)
		{
			const char* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
			line.append(at, feed ? feed : end);
			if (!feed)
				break;
			if (!line.empty())
				lines.add(line.c_str());
			line.clear();
			at = feed + 1;
		}
	}
	close(fd);
	lines.sort();
}

void BM_FloorStatAll(benchmark::State& state)
{
	Names files, dirs;
	for (auto _ : state)
	{
		floorListing(false, files, dirs);
		benchmark::DoNotOptimize(files.text);
	}
	state.counters["entries"] = static_cast<double>(files.count + dirs.count);
	files.release();
	dirs.release();
}

void BM_Floor(benchmark::State& state)
{
	Names files, dirs;
	for (auto _ : state)
	{
		floorListing(true, files, dirs);
		benchmark::DoNotOptimize(files.text);
	}
	state.counters["entries"] = static_cast<double>(files.count + dirs.count);
	files.release();
	dirs.release();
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
	// Kept, not the peak, which a listing reaches just before its end:
	// valgrind's massif shows that (target: at most 100 bytes a row).
	std::printf("memory: %d rows, %.0f bytes resident per row, %.0f bytes of heap per row kept\n",
	            VovedadavTest::playList(w)->getCount(), double(residentAfter - residentBefore) / rows,
	            double(heapAfter - heapBefore) / rows);
}

int64_t cpuNs(clockid_t clock)
{
	timespec t{};
	clock_gettime(clock, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// One run in this process: CPU nanoseconds of the floor (what 0), of the
// listing in name order (1) or in random order (2), of the playlist's floor
// (3) or of the playlist's listing in name order (4).
double runOnce(int what, Vovedadav& w, Names& files, Names& dirs)
{
	VovedadavTest::randomMode(w) = what == 2;
	VovedadavTest::path(w) = root + (what == 4 ? "/playlist" : "/music");
	const int64_t start = cpuNs(CLOCK_THREAD_CPUTIME_ID);
	if (what == 0)
		floorListing(true, files, dirs);
	else if (what == 3)
		floorPlaylist(files);
	else
		w.loadplayliste();
	return double(cpuNs(CLOCK_THREAD_CPUTIME_ID) - start);
}

// The first run of a fresh process (this program with --fresh): its CPU
// nanoseconds, as that process printed them; -1 when it failed.
double runFresh(const char* self, const char* what)
{
	int out[2];
	if (pipe(out) != 0)
		return -1;
	const pid_t pid = fork();
	if (pid == 0)
	{
		dup2(out[1], 1);
		close(out[0]);
		close(out[1]);
		execl(self, self, "--fresh", what, root.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	close(out[1]);
	char text[64] = "";
	const ssize_t got = read(out[0], text, sizeof text - 1);
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return -1;
	return std::atof(text);
}

// The first run of a process: what is "floor", "listing", "random" (the
// listing in random order), "playlist-floor" or "playlist"; prints its CPU
// nanoseconds.
int freshChild(const char* what, const char* tree)
{
	root = tree;
	setenv("VOVEDADAV_CONFIG", (root + "/settings").c_str(), 1);
	Names files, dirs;
	const bool playlist = std::strncmp(what, "playlist", 8) == 0;
	if (std::strcmp(what, "floor") == 0 || std::strcmp(what, "playlist-floor") == 0)
	{
		const int64_t start = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
		if (playlist)
			floorPlaylist(files);
		else
			floorListing(true, files, dirs);
		std::printf("%.0f\n", double(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - start));
		return files.count + dirs.count == size_t(playlist ? playlistEntries : rows - 1) ? 0 : 1;
	}
	Vovedadav w("0");
	VovedadavTest::path(w) = root + (playlist ? "/playlist" : "/music");
	VovedadavTest::randomMode(w) = std::strcmp(what, "random") == 0;
	const int64_t start = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
	w.loadplayliste();
	std::printf("%.0f\n", double(cpuNs(CLOCK_PROCESS_CPUTIME_ID) - start));
	return VovedadavTest::playList(w)->getCount() == (playlist ? 1 + playlistEntries : rows) ? 0 : 1;
}

// The ratios, floor and listings run in turn.
int reportRatios(const char* self)
{
	constexpr int rounds = 15;
	const double target = 1.3;
	std::vector<double> floor, named, shuffled, freshFloor, freshListing, playlistFloor, playlist, freshPlaylistFloor,
	    freshPlaylist;
	Vovedadav w("0");
	VovedadavTest::path(w) = root + "/music";
	Names files, dirs;
	for (int i = 0; i < rounds; ++i)
	{
		// Each kind twice, the second counted: the first run after another
		// kind pays for the other's traces in the caches and the heap (about
		// three times the cost for the listing after the floor), which the
		// fresh-process runs below take in account from the cold side.
		runOnce(0, w, files, dirs);
		floor.push_back(runOnce(0, w, files, dirs));
		runOnce(1, w, files, dirs);
		named.push_back(runOnce(1, w, files, dirs));
		runOnce(2, w, files, dirs);
		shuffled.push_back(runOnce(2, w, files, dirs));
		runOnce(3, w, files, dirs);
		playlistFloor.push_back(runOnce(3, w, files, dirs));
		runOnce(4, w, files, dirs);
		playlist.push_back(runOnce(4, w, files, dirs));
		freshFloor.push_back(runFresh(self, "floor"));
		freshListing.push_back(runFresh(self, "listing"));
		freshPlaylistFloor.push_back(runFresh(self, "playlist-floor"));
		freshPlaylist.push_back(runFresh(self, "playlist"));
	}
	files.release();
	dirs.release();
	bool failed = false;
	for (const auto* runs : {&freshFloor, &freshListing, &freshPlaylistFloor, &freshPlaylist})
		failed |= *std::min_element(runs->begin(), runs->end()) < 0;
	if (failed)
	{
		std::printf("a fresh-process run failed\n");
		return 1;
	}
	int status = 0;
	auto line = [&](const char* name, double ratio) {
		const bool over = ratio > target;
		std::printf("%-34s %5.2fx the floor (target <= %.1f): %s\n", name, ratio, target, over ? "OVER" : "ok");
		status |= over ? 1 : 0;
	};
	std::printf("CPU time, medians of %d rounds taken in turn: floor %.2f ms, fresh-process floor %.2f ms\n", rounds,
	            median(floor) / 1e6, median(freshFloor) / 1e6);
	line("listing in name order:", median(named) / median(floor));
	line("listing in random order:", median(shuffled) / median(floor));
	line("fresh process, listing in name order:", median(freshListing) / median(freshFloor));
	std::printf("playlist of %d entries: floor %.2f ms, fresh-process floor %.2f ms\n", playlistEntries,
	            median(playlistFloor) / 1e6, median(freshPlaylistFloor) / 1e6);
	line("playlist in name order:", median(playlist) / median(playlistFloor));
	line("fresh process, playlist:", median(freshPlaylist) / median(freshPlaylistFloor));
	return status;
}
} // namespace

int main(int argc, char** argv)
{
	if (argc == 4 && std::strcmp(argv[1], "--fresh") == 0)
		return freshChild(argv[2], argv[3]);
	if (argc == 2 && std::strcmp(argv[1], "--tree") == 0)
	{
		// For counting one run under valgrind: the tree stays for --fresh.
		makeTree();
		std::printf("%s\n", root.c_str());
		return 0;
	}
	benchmark::Initialize(&argc, argv);
	makeTree();
	reportMemory();
	benchmark::RunSpecifiedBenchmarks();
	const int status = reportRatios("/proc/self/exe");
	removeTree();
	benchmark::Shutdown();
	return status;
}
