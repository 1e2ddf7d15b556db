// Still pictures: MPEG-2 I-frames made by ffmpeg decode to the right size and
// colours; anything else is refused without touching the image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "picture/stillpicture.h"
#include "support/tempdir.h"

namespace
{
// One I-frame of a single colour, as the box's .mvi files are.
std::string makePicture(const TempDir& tmp, const std::string& colour, const std::string& size)
{
	const std::string file = tmp / (colour + ".mvi");
	const std::string command = "ffmpeg -loglevel error -y -f lavfi -i color=c=" + colour + ":size=" + size +
	                            ":rate=1 -frames:v 1 -c:v mpeg2video -q:v 2 -f mpeg2video " + file;
	if (std::system(command.c_str()) != 0)
		ADD_FAILURE() << "ffmpeg failed: " << command;
	return file;
}

struct Mean
{
	double r = 0, g = 0, b = 0;
};

Mean meanColour(const boxhost::RgbImage& image)
{
	Mean m;
	const size_t pixels = image.rgb.size() / 3;
	for (size_t i = 0; i < pixels; ++i)
	{
		m.r += image.rgb[3 * i];
		m.g += image.rgb[3 * i + 1];
		m.b += image.rgb[3 * i + 2];
	}
	m.r /= pixels;
	m.g /= pixels;
	m.b /= pixels;
	return m;
}
} // namespace

TEST(StillPicture, DecodesSizeAndColour)
{
	TempDir tmp;
	struct Case
	{
		const char* colour;
		const char* size;
		int width, height;
		Mean expected;
	};
	for (const Case& c : {Case{"red", "720x576", 720, 576, {255, 0, 0}}, Case{"blue", "352x288", 352, 288, {0, 0, 255}},
	                      Case{"white", "100x60", 100, 60, {255, 255, 255}}})
	{
		boxhost::RgbImage image;
		std::string error;
		ASSERT_TRUE(boxhost::loadStillPicture(makePicture(tmp, c.colour, c.size), image, error)) << error;
		EXPECT_EQ(image.width, c.width);
		EXPECT_EQ(image.height, c.height);
		ASSERT_EQ(image.rgb.size(), size_t(c.width) * c.height * 3);
		const Mean m = meanColour(image);
		// YUV 4:2:0 and limited range leave a few steps of error.
		EXPECT_NEAR(m.r, c.expected.r, 16) << c.colour;
		EXPECT_NEAR(m.g, c.expected.g, 16) << c.colour;
		EXPECT_NEAR(m.b, c.expected.b, 16) << c.colour;
	}
}

TEST(StillPicture, BrokenFilesAreRefusedAndLeaveTheImage)
{
	TempDir tmp;
	const std::string good = readFile(makePicture(tmp, "green", "720x576"));
	const std::string cases[] = {
	    "",
	    "this is not a picture at all",
	    good.substr(0, 40),               // the sequence header and little else
	    std::string(good.size(), '\xff'), // noise of the right size
	};
	for (const std::string& bytes : cases)
	{
		boxhost::RgbImage image;
		image.width = 7;
		std::string error;
		EXPECT_FALSE(boxhost::decodeStillPicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image,
		                                         error))
		    << bytes.size();
		EXPECT_FALSE(error.empty());
		EXPECT_EQ(image.width, 7);
	}
	boxhost::RgbImage image;
	std::string error;
	EXPECT_FALSE(boxhost::loadStillPicture(tmp / "missing.mvi", image, error));
	EXPECT_FALSE(boxhost::loadStillPicture(tmp.path(), image, error)); // a directory
}

// Streams that crashed libmpeg2 inside the host (depending on what its
// unwritten memory held: always under AddressSanitizer): the host goes on, with
// a refusal or with a picture of the size the stream declares.
TEST(StillPicture, StreamsThatCrashTheDecoderAreRefused)
{
	const std::string cases[] = {
	    // A 1632x151 sequence without a frame rate, then a picture of coding
	    // type 0: libmpeg2 follows a wild pointer while finishing the picture.
	    std::string("\x00\x00\x01\xb3\x66\x00\x97\x20\x12\xff\xff\xe0\x18\x00\x00\x01\x00\x00\x00\x01\x01", 21),
	};
	for (const std::string& bytes : cases)
	{
		boxhost::RgbImage image;
		image.width = 7;
		std::string error;
		if (boxhost::decodeStillPicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, error))
			EXPECT_EQ(image.rgb.size(), size_t(image.width) * image.height * 3);
		else
		{
			EXPECT_FALSE(error.empty());
			EXPECT_EQ(image.width, 7);
		}
	}
}

// The stream is refused with `reason` by the child and by the decoding in this
// process, the image left alone. The child first: on a decoder that crashes
// the process, that one still reports.
static void expectRefusedInBoth(const std::string& stream, const std::string& reason)
{
	for (auto decode : {boxhost::decodeStillPicture, boxhost::decodeStillPictureHere})
	{
		boxhost::RgbImage image;
		image.width = 7;
		std::string error;
		EXPECT_FALSE(decode(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), image, error));
		EXPECT_EQ(error, reason);
		EXPECT_EQ(image.width, 7);
	}
}

// A field picture of a 16-line progressive sequence made libmpeg2 write a
// macroblock row past its frame buffers and then free a pointer it had
// overwritten (the child died by SIGABRT). It is refused before its slices are
// decoded, by the child as by the decoding in this process.
TEST(StillPicture, AFieldShorterThanAMacroblockIsRefused)
{
	const std::string stream = std::string("\x00\x00\x01\xb3\x01\x00\x10\x12\xff\xff\xe0\x18", 12) + // 16x16
	                           std::string("\x00\x00\x01\xb5\x14\x8a\x00\x01\x00\x17", 10) + // progressive, 4:2:0
	                           std::string("\x00\x00\x01\x00\x00\x0f\xff\xf8", 8) +             // an I picture
	                           std::string("\x00\x00\x01\xb5\x8f\xff\x25\x41\x80\x00", 10) + // its top field
	                           std::string("\x00\x00\x01\x01\x13\xf2\x14\xa5\x2f\x99", 10);  // the first slice
	expectRefusedInBoth(stream, "unusable picture size (16x16 in fields)");
}

// A picture, then a sequence header that ends the sequence in a broken way:
// libmpeg2 frees its frame buffers while display_fbuf still names one, and
// reading that picture read freed memory. (A fuzzer's find.)
TEST(StillPicture, APictureWhoseSequenceEndsBrokenIsRefused)
{
	std::ifstream in(VOVE_SOURCE_DIR "/fuzz/regressions/stillpicture/broken-sequence-after-a-picture.mvi",
	                 std::ios::binary);
	const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_FALSE(stream.empty());
	expectRefusedInBoth(stream, "no complete picture");
}

// A FIFO or a device named .mvi is refused at once instead of stopping the GUI
// in open() until a writer comes.
TEST(StillPicture, AFifoIsNotWaitedFor)
{
	TempDir tmp;
	const std::string fifo = tmp / "picture.mvi";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	boxhost::RgbImage image;
	std::string error;
	EXPECT_FALSE(boxhost::loadStillPicture(fifo, image, error));
	EXPECT_EQ(error, "not a regular file");
}
