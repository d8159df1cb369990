// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a whole card image over the card in the image store, in an order that a cut at any
// write leaves a card that opens: as it was, as the image, or empty (the restore cut short,
// to be run again). The image store's write-through carries it to the reader, which then reads
// it back to be compared.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct RescueReport;

enum class RestoreResult {
    // Written into the store; nothing was written through to a reader that could read it back.
    Written,
    // Written through to the reader, read back and found equal.
    Verified,
    // Written and read back, but some sectors came back otherwise; the store holds what came back.
    Differs,
    // Written, but the reader stopped while reading it back; the store holds what was written.
    ReadBackFailed,
    WriteFailed,
    NoImage
};

// Sectors 0 to the medium's last of image (image_size bytes) over the installed image, with
// progress 0-100 of the writes; the store is reopened on the new contents. Written through to a
// reader that can read, the sectors go to the reader alone and the store takes them back from it,
// compared with image as they come (Verified, or Differs with the sectors in differing). WriteFailed
// after the write's own message: the store holds what was sent, the card may then be empty, and a
// new restore puts the image on it.
RestoreResult WriteWholeCard(std::span<const uint8_t> image, const std::function<void(int)>& progress = {},
                             std::vector<int32_t>* differing = nullptr);
// The same with image a card buffer (a NewCardImage of the card's sectors) of bytes bytes, which
// becomes the store once the card is read back into it: each sector read back is compared in a
// small buffer that stays in the processor's cache and is copied only where it differs, so the
// card's bytes cross memory once less than when the store takes them. Where nothing is read
// back, the store takes the writes as above.
RestoreResult WriteWholeCard(std::unique_ptr<uint8_t[]> image, size_t bytes,
                             const std::function<void(int)>& progress = {},
                             std::vector<int32_t>* differing = nullptr);

// The sectors below count at which two images differ.
std::vector<int32_t> DifferingSectors(std::span<const uint8_t> a, std::span<const uint8_t> b, int32_t count);

// Why image cannot be written over a card whose medium ends at mediumSectors: "holds saves in
// blocks 1000-1023, which the card reader's medium does not hold (NAME, NAME): they would come
// back cut short"; empty when every save lies within it. The adapter's medium holds sectors 0-999
// of the 8 MiB card, whose last sectors only the system file uses; a card formatted by another
// tool may have saves there.
std::string RestorePastMedium(std::span<const uint8_t> image, int32_t mediumSectors);

// Why no card would open from image: "is no card image that opens (both directory copies are
// damaged)", for random bytes, say, a file of zeros, or the kept state of a damaged card; empty
// when its chosen directory and table copies are sound. Its saves' own damage is for the question
// to say.
std::string RestoreUnopenable(std::span<const uint8_t> image);
// The same from the analysis of an image: "both directory copies are damaged"; empty when it opens.
std::string UnopenableReason(const RescueReport& report);
// What the restore question adds, after the summary that says why it does not open, for such an
// image: a kept state of a card that did not open is still put back when asked, as undoing a
// repair needs. " It is written back as it was, and the card opens again once it is repaired.";
// empty when it opens.
std::string UnopenableRestoreNote(std::span<const uint8_t> image);

// Why an image of imageBytes cannot be written over a card of cardBytes: "the image of a card of
// 2043 blocks (16777216 bytes), but the card is one of 1019 blocks (8388608 bytes)"; empty when
// the sizes agree.
std::string RestoreSizeMismatch(size_t imageBytes, size_t cardBytes);
