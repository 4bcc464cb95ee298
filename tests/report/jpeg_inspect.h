/*
 * Decodes base64 text back into bytes and walks a JPEG's marker segments up to the start of scan.
 * On the way it records whether the frame is baseline or progressive, its size, each component's
 * sampling byte and every Huffman table's code counts. The regex helpers pull the base64 text out
 * of the HTML's data URIs, or blank it, so a test can check the images and the markup separately.
 */
#pragma once
// Reads back what the report embeds: base64 text to JPEG bytes, and the
// JPEG's frame header.

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace duvo2::testing {

// Each character adds 6 bits to `buffer`, and a byte is emitted once 8 are pending. For "TWE=":
// T(19) and W(22) give 1238 with 12 bits and emit 1238>>4 = 77, then E(4) emits 97, and '=' stops
// the loop. Only the pending low bits are read, so bits shifted off the top are harmless.
inline std::vector<std::uint8_t> base64_decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const auto v = alphabet.find(c);
        if (v == std::string::npos) throw std::runtime_error("not base64");
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

struct JpegFrame {
    bool baseline = false;     // SOF0
    bool progressive = false;  // SOF2
    int width = 0;
    int height = 0;
    std::vector<int> sampling;  // one H<<4|V byte per component
    std::vector<std::vector<int>> huffman_counts;  // code counts of each DHT table
};

inline JpegFrame inspect_jpeg(const std::vector<std::uint8_t>& b) {
    JpegFrame f;
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) throw std::runtime_error("not a JPEG");
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xff) throw std::runtime_error("bad marker");
        const int marker = b[i + 1];
        // The big-endian length counts its own two bytes but not the marker, so a length of 17
        // puts the next marker at i + 19.
        const std::size_t length = static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3]);
        const std::uint8_t* seg = &b[i + 4];
        if (marker == 0xc0 || marker == 0xc2) {
            (marker == 0xc0 ? f.baseline : f.progressive) = true;
            f.height = seg[1] << 8 | seg[2];
            f.width = seg[3] << 8 | seg[4];
            // Each component takes 3 bytes after the count at seg[5]: id, sampling byte,
            // quantization table. Offset +1 picks the sampling byte.
            for (int c = 0; c < seg[5]; ++c) f.sampling.push_back(seg[6 + c * 3 + 1]);
        } else if (marker == 0xc4) {
            std::size_t p = 0;
            while (p < length - 2) {
                std::vector<int> counts(seg + p + 1, seg + p + 17);
                int total = 0;
                for (int n : counts) total += n;
                f.huffman_counts.push_back(counts);
                // One DHT segment can hold several tables, each being a class/id byte, 16 code
                // counts, then `total` symbol bytes.
                p += 17 + static_cast<std::size_t>(total);
            }
        } else if (marker == 0xda) {
            // Entropy-coded data follows SOS and is not split into length-framed segments, so
            // parsing stops here.
            break;
        }
        i += 2 + length;
    }
    return f;
}

// Every data URI's base64 text in `html`, in order.
inline std::vector<std::string> embedded_images(const std::string& html) {
    static const std::regex uri("data:image/jpeg;base64,([A-Za-z0-9+/=]*)");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), uri); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// `html` with each image's base64 text replaced by "…", to compare structure.
inline std::string without_image_data(const std::string& html) {
    static const std::regex uri("data:image/jpeg;base64,[A-Za-z0-9+/=]*");
    return std::regex_replace(html, uri, "data:image/jpeg;base64,…");
}

}  // namespace duvo2::testing
