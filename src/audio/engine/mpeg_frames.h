// MPEG audio frame headers, read straight from the file. libmpg123 resyncs on anything, so these decide whether a
// file is MP3 at all and which of its bytes are audio frames; and they count frames far faster than mpg123_scan.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace klangor::audio {

class FileBytes;

struct MpegHeader
{
    int version = 0; // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;
    int rate = 0;
    int channels = 0;
    int frameBytes = 0;
    int samplesPerFrame = 0;
    int sideInfoBytes = 0; // layer III only; where an Info frame's tag starts after the header (and CRC)
    bool crc = false;

    // Frames of one stream share version, layer and rate; bitrate, padding and channel mode may change.
    bool sameStream(const MpegHeader& other) const
    {
        return version == other.version && layer == other.layer && rate == other.rate;
    }
};

std::optional<MpegHeader> parseMpegHeader(const std::uint8_t* bytes);

struct Mp3Probe
{
    std::int64_t firstFrame = 0; // file offset of the first audio (or Info) frame
    MpegHeader header;
    bool infoFrame = false; // the first frame is a Xing/Info frame, which carries no audio
    // From the Info frame, when it has it: the number of audio frames.
    std::optional<std::int64_t> infoFrames;
};

// Real files carry one ID3v2 tag at their start, now and then two or three; a chain of more is crafted, and
// libmpg123 would spend seconds reading through millions of them.
inline constexpr int kMaxLeadingId3v2Tags = 16;

// Where the ID3v2 tags at the start of the file end (0 without any), or nothing when there are more than
// kMaxLeadingId3v2Tags of them.
std::optional<std::int64_t> leadingId3v2End(FileBytes& file);

// Looks for the first MPEG audio frame after any ID3v2 tags, within the first 64 KiB, and accepts it only when
// the frames after it follow back to back (three in a row, or up to the end of a shorter file). Returns nothing
// for a file that is not MPEG audio or has too many tags in front.
std::optional<Mp3Probe> probeMp3(FileBytes& file);

// A run of frames that follow back to back.
struct Mp3Stretch
{
    std::int64_t offset = 0;
    std::int64_t bytes = 0;
    std::int64_t frames = 0;
};

struct Mp3FrameMap
{
    std::vector<Mp3Stretch> stretches; // in file order; the first starts at the probe's first frame
    std::int64_t frames = 0; // in all stretches, an Info frame included
    bool whole = false; // one stretch from the first frame to the end of the audio: nothing damaged or in between
};

// Walks the frame headers from `probe.firstFrame` to the end of the audio, before the tags behind it (ID3v1,
// APEv2, Lyrics3v2, ID3v2 with a footer). Where the chain breaks (damage, a tag in the middle, garbage) it goes on
// at the next place where frames of the stream follow back to back again (three in a row, or up to the end of
// the audio), as the probe demands of the first frame: random bytes that happen to look like a frame header are
// not taken for audio. A last frame cut short is left out.
Mp3FrameMap mapMp3Frames(FileBytes& file, const Mp3Probe& probe);

} // namespace klangor::audio
