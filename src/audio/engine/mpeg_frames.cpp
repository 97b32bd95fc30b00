/*
 * Turns the four header bytes of a frame into its length and hops from header to header by those
 * lengths. Two walks rest on parseMpegHeader: the probe searches one window held in memory for the
 * first frame, and the map starts from that result and covers the rest of the audio through
 * ChunkedFile. So probeMp3 has to succeed first, and the header it found decides which later
 * frames belong to the stream. Reads that fail come back short and end a walk early.
 */
#include "audio/engine/mpeg_frames.h"

#include "audio/engine/file_bytes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <sys/types.h>
#include <vector>

namespace klangor::audio {

namespace {

// Kilobits per second, by table row and the header's four bitrate bits. parseMpegHeader turns down
// the first and last index before it looks here, so the zeros never lead to a frame without
// length.
constexpr std::array<std::array<int, 16>, 5> kBitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}, // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}, // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}, // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}, // MPEG-2/2.5 layers II and III
}};

// Indexed by the header's two rate bits. MPEG-2 halves and MPEG-2.5 quarters these: 44100 becomes
// 22050 or 11025.
constexpr std::array<int, 3> kRatesMpeg1{44100, 48000, 32000};

constexpr std::int64_t kProbeWindow = 64 * 1024;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Loops because one read may deliver fewer bytes than asked for. At the end of the file or on an
// error the buffer is cut to what arrived, so callers must check its size before indexing. The
// size asked for must not be negative.
std::vector<std::uint8_t> readAt(FileBytes& file, std::int64_t offset, std::int64_t size)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = file.readAt(buffer.data() + done, buffer.size() - done, offset + static_cast<off_t>(done));
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    buffer.resize(done);
    return buffer;
}

// The 28-bit sizes of ID3v2, seven bits to a byte.
std::int64_t syncsafe28(const std::uint8_t* p)
{
    return (std::int64_t{p[0]} << 21) | (std::int64_t{p[1]} << 14) | (std::int64_t{p[2]} << 7) | p[3];
}

std::uint32_t littleEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Where the audio ends: the end of the file less the tags found behind the audio, in any order: ID3v1 (with its
// TAG+ extension), APEv2, Lyrics3v2 and an ID3v2 tag with a footer.
std::int64_t audioEnd(FileBytes& file, std::int64_t audioStart)
{
    constexpr std::int64_t kTail = 227 + 128;
    std::int64_t end = file.size();
    while (end - audioStart >= 10) {
        const std::int64_t tailStart = std::max(audioStart, end - kTail);
        const std::vector<std::uint8_t> tail = readAt(file, tailStart, end - tailStart);
        const auto size = static_cast<std::int64_t>(tail.size());
        if (size != end - tailStart) {
            break;
        }
        auto tagAt = [&](std::int64_t fromEnd, const char* text) {
            const auto length = static_cast<std::int64_t>(std::strlen(text));
            return fromEnd <= size && std::memcmp(tail.data() + size - fromEnd, text, length) == 0;
        };
        std::int64_t tag = 0;
        if (tagAt(128, "TAG")) {
            tag = tagAt(227 + 128, "TAG+") ? 227 + 128 : 128;
        } else if (tagAt(32, "APETAGEX")) {
            // The stored size counts the items and this footer but not the optional header, which
            // the top flag bit announces: a size of 1000 with a header makes 1032 bytes.
            const std::uint8_t* footer = tail.data() + size - 32;
            tag = std::int64_t{littleEndian32(footer + 12)} + ((footer[23] & 0x80) != 0 ? 32 : 0);
        } else if (tagAt(9, "LYRICS200") && size >= 15) {
            // The six digits give the length of the lyrics without these last 15 bytes, so
            // 000200LYRICS200 makes 215. If parsing stops before the sixth character, the tag
            // stays 0.
            const auto* digits = reinterpret_cast<const char*>(tail.data() + size - 15);
            std::int64_t lyrics = 0;
            tag = std::from_chars(digits, digits + 6, lyrics).ptr == digits + 6 ? 15 + lyrics : 0;
        } else if (tagAt(10, "3DI")) {
            // The size leaves out ten bytes of header and ten of footer.
            tag = 20 + syncsafe28(tail.data() + size - 4);
        }
        // Zero means that no tag was recognised. The lower bound makes every round shrink the
        // range, so the loop ends; the upper one keeps a wrong size from moving the end in front
        // of audioStart.
        if (tag < 10 || tag > end - audioStart) {
            break;
        }
        end -= tag;
    }
    return end;
}

// Recognises tags by how they begin, as a walk forward meets them, while audioEnd goes by how they
// end. Lengths are checked first because the window may stop inside a marker.
bool isTrailingTag(const std::uint8_t* p, std::size_t available)
{
    return (available >= 3 && std::memcmp(p, "TAG", 3) == 0) || (available >= 8 && std::memcmp(p, "APETAGEX", 8) == 0)
        || (available >= 6 && std::memcmp(p, "LYRICS", 6) == 0) || (available >= 3 && std::memcmp(p, "ID3", 3) == 0);
}

// Reads a file in large chunks for walks that go forward but look a few frames ahead and step back again.
class ChunkedFile
{
public:
    ChunkedFile(FileBytes& file, std::int64_t end)
        : file_(file)
        , end_(end)
    { }

    // The `size` bytes at `offset`, or nullptr when they reach past the end.
    const std::uint8_t* at(std::int64_t offset, std::int64_t size)
    {
        // The pointer returned is good only until the next call of at() or find(), which may
        // replace the chunk.
        if (offset < 0 || offset + size > end_) {
            return nullptr;
        }
        if (offset < start_ || offset + size > start_ + static_cast<std::int64_t>(chunk_.size())) {
            // Starting a little before keeps the bytes just behind in, for the next look back.
            start_ = std::max<std::int64_t>(0, offset - kLookBack);
            chunk_ = readAt(file_, start_, std::min(kChunk, end_ - start_));
            if (offset + size > start_ + static_cast<std::int64_t>(chunk_.size())) {
                return nullptr;
            }
        }
        return chunk_.data() + (offset - start_);
    }

    // The first offset from `offset` on whose byte is `value`, or the end.
    std::int64_t find(std::int64_t offset, std::uint8_t value)
    {
        while (offset < end_) {
            const std::uint8_t* p = at(offset, 1);
            if (!p) {
                break;
            }
            // at() succeeded, so at least one byte is available and each round moves on.
            const auto available = static_cast<std::size_t>(start_ + static_cast<std::int64_t>(chunk_.size()) - offset);
            if (const void* found = std::memchr(p, value, available)) {
                return offset + (static_cast<const std::uint8_t*>(found) - p);
            }
            offset += static_cast<std::int64_t>(available);
        }
        // A failed read ends here too, so callers see it as nothing found.
        return end_;
    }

    std::int64_t end() const { return end_; }

private:
    static constexpr std::int64_t kChunk = 1 << 20;
    // chainStartsAt reads at most two frames ahead, under 6 KiB with the largest frame of 2881
    // bytes, so after a reload the place it steps back to is still in the chunk.
    static constexpr std::int64_t kLookBack = 16 * 1024;

    FileBytes& file_;
    std::int64_t end_;
    std::int64_t start_ = 0;
    std::vector<std::uint8_t> chunk_;
};

// The frame of `stream` whose header is at `offset`, if it ends before the end of the file.
std::optional<MpegHeader> frameAt(ChunkedFile& file, std::int64_t offset, const MpegHeader& stream)
{
    const std::uint8_t* p = file.at(offset, 4);
    auto h = p ? parseMpegHeader(p) : std::nullopt;
    if (!h || !h->sameStream(stream) || offset + h->frameBytes > file.end()) {
        return std::nullopt;
    }
    return h;
}

// Whether frames of `stream` follow back to back from `offset`: three in a row, or up to the end.
bool chainStartsAt(ChunkedFile& file, std::int64_t offset, const MpegHeader& stream)
{
    for (int frames = 0; frames < 3; ++frames) {
        // The end counts only after a frame, so an empty rest is no chain, but a last run of one
        // or two frames is.
        if (frames > 0 && offset == file.end()) {
            return true;
        }
        const auto h = frameAt(file, offset, stream);
        if (!h) {
            return false;
        }
        offset += h->frameBytes;
    }
    return true;
}

} // namespace

std::optional<MpegHeader> parseMpegHeader(const std::uint8_t* b)
{
    // Four bytes must be readable at b. A frame starts with eleven set bits.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (b[3] & 3) == 2) {
        return std::nullopt; // reserved values; free-format streams are too rare to be worth the ambiguity
    }
    MpegHeader h;
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    // The layer bits count down: in a second byte of 0xFB they are 1, which makes layer III.
    h.layer = 4 - layerBits;
    h.crc = (b[1] & 1) == 0;
    h.rate = kRatesMpeg1[static_cast<std::size_t>(rateIndex)] / (h.version == 10 ? 1 : h.version == 20 ? 2 : 4);
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    const bool mpeg1 = h.version == 10;
    const std::size_t table = mpeg1 ? static_cast<std::size_t>(h.layer - 1) : (h.layer == 1 ? 3 : 4);
    const int bitrate = kBitrates[table][static_cast<std::size_t>(bitrateIndex)] * 1000;
    const int padding = (b[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = (12 * bitrate / h.rate + padding) * 4;
    } else if (h.layer == 2 || mpeg1) {
        h.samplesPerFrame = 1152;
        // The factor is the samples per frame over 8 bits, 1152 / 8 = 144. At 128 kbit/s and 44100
        // Hz this gives 417 bytes, or 418 with padding.
        h.frameBytes = 144 * bitrate / h.rate + padding;
    } else {
        h.samplesPerFrame = 576;
        h.frameBytes = 72 * bitrate / h.rate + padding;
    }
    if (h.layer == 3) {
        h.sideInfoBytes = mpeg1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    }
    return h;
}

std::optional<std::int64_t> leadingId3v2End(FileBytes& file)
{
    std::int64_t offset = 0;
    for (int tags = 0; offset + 10 <= file.size(); ++tags) {
        const std::vector<std::uint8_t> h = readAt(file, offset, 10);
        if (h.size() < 10 || std::memcmp(h.data(), "ID3", 3) != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
            break;
        }
        // Tested only once another tag is recognised, so 16 tags pass and a 17th fails.
        if (tags == kMaxLeadingId3v2Tags) {
            return std::nullopt;
        }
        // Size bytes 0, 0, 2, 1 mean 257, so the next tag is looked for 267 bytes on, or 277 with
        // a footer. A wrong size can lead past the end of the file; probeMp3 then gets an empty
        // window and finds nothing.
        offset += 10 + syncsafe28(h.data() + 6) + ((h[5] & 0x10) != 0 ? 10 : 0);
    }
    return offset;
}

std::optional<Mp3Probe> probeMp3(FileBytes& file)
{
    const std::int64_t fileSize = file.size();
    const auto audioStart = leadingId3v2End(file);
    if (!audioStart) {
        return std::nullopt;
    }
    const std::int64_t start = *audioStart;
    // The extra 12 KiB let a chain from the last candidate be followed through three frames.
    const std::vector<std::uint8_t> window = readAt(file, start, kProbeWindow + 3 * 4096);
    const auto size = static_cast<std::int64_t>(window.size());
    for (std::int64_t candidate = 0; candidate + 4 <= size && candidate < kProbeWindow; ++candidate) {
        const auto first = parseMpegHeader(window.data() + candidate);
        if (!first) {
            continue;
        }
        // Follow the chain: three frames in a row, or frames up to the exact end of the audio.
        std::int64_t at = candidate;
        int frames = 0;
        bool chained = false;
        while (true) {
            // This comes before the window check, so that a chain already complete is accepted
            // even where the window ends.
            if (frames == 3 || start + at == fileSize) {
                chained = frames > 0;
                break;
            }
            if (at + 4 > size) {
                break;
            }
            if (frames > 0 && isTrailingTag(window.data() + at, static_cast<std::size_t>(size - at))) {
                chained = true;
                break;
            }
            const auto h = parseMpegHeader(window.data() + at);
            if (!h || !h->sameStream(*first)) {
                break;
            }
            at += h->frameBytes;
            ++frames;
        }
        if (!chained) {
            continue;
        }
        Mp3Probe probe;
        probe.firstFrame = start + candidate;
        probe.header = *first;
        if (first->layer == 3) {
            // In an MPEG-1 stereo frame without CRC the tag lies 4 + 32 = 36 bytes in.
            const std::int64_t tag = candidate + 4 + (first->crc ? 2 : 0) + first->sideInfoBytes;
            if (tag + 16 <= size
                && (std::memcmp(window.data() + tag, "Xing", 4) == 0
                    || std::memcmp(window.data() + tag, "Info", 4) == 0)) {
                probe.infoFrame = true;
                const std::uint32_t flags = bigEndian32(window.data() + tag + 4);
                // Bit 0 says that a frame count follows; without it infoFrames stays empty.
                if ((flags & 1) != 0) {
                    probe.infoFrames = bigEndian32(window.data() + tag + 8);
                }
            }
        }
        return probe;
    }
    return std::nullopt;
}

Mp3FrameMap mapMp3Frames(FileBytes& bytes, const Mp3Probe& probe)
{
    ChunkedFile file(bytes, audioEnd(bytes, probe.firstFrame));
    Mp3FrameMap map;
    std::int64_t at = probe.firstFrame;
    while (true) {
        Mp3Stretch stretch{at, 0, 0};
        while (const auto h = frameAt(file, at, probe.header)) {
            at += h->frameBytes;
            ++stretch.frames;
        }
        stretch.bytes = at - stretch.offset;
        if (stretch.frames > 0) {
            map.stretches.push_back(stretch);
            map.frames += stretch.frames;
        }
        // Garbage at the end or a last frame cut short keeps the walk from arriving exactly here,
        // and whole then stays false.
        if (at == file.end()) {
            map.whole = map.stretches.size() == 1;
            break;
        }
        // Every frame header starts with a 0xFF byte.
        do {
            // The byte at the current offset has just failed, so going one further is what keeps
            // the search moving.
            at = file.find(at + 1, 0xFF);
        } while (at < file.end() && !chainStartsAt(file, at, probe.header));
        if (at >= file.end()) {
            break;
        }
    }
    return map;
}

} // namespace klangor::audio
