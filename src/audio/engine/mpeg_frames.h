// MPEG audio frame headers, read straight from the file. libmpg123 resyncs on anything, so these decide whether a
// file is MP3 at all, and they count frames far faster than mpg123_scan when a file has no Info frame.
#pragma once

#include <cstdint>
#include <optional>

namespace klangor::audio {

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
    // From the Info frame, when it has them: audio frames and stream bytes (including the Info frame itself).
    std::optional<std::int64_t> infoFrames;
    std::optional<std::int64_t> infoBytes;
};

// Looks for the first MPEG audio frame after any ID3v2 tags, within the first 64 KiB, and accepts it only when
// the frames after it follow back to back (three in a row, or up to the end of a shorter file). Returns nothing
// for a file that is not MPEG audio.
std::optional<Mp3Probe> probeMp3(int fd, std::int64_t fileSize);

// Walks the frame headers from `probe.firstFrame` and returns the number of frames, not counting an Info frame,
// when they follow back to back up to the end of the file or to the tags behind the audio (ID3v1, APEv2,
// Lyrics3v2, ID3v2 with a footer). Returns nothing when the chain breaks before that (a tag or damage in the
// middle, garbage at the end, a last frame cut short): then only decoding tells how much audio there is.
std::optional<std::int64_t> countMp3Frames(int fd, std::int64_t fileSize, const Mp3Probe& probe);

} // namespace klangor::audio
