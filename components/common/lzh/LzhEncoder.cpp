/*
 * Compresses a byte stream into LZH method streams: blocks of static Huffman codes for -lh5-,
 * -lh6- and -lh7-, an adaptive Huffman stream for -lh1-, and a running CRC-16. Input flows from
 * the ByteSource into a MatchFinder, which keeps a sliding buffer and hash chains. A parser then
 * turns the buffer into a sequence of Literal and Copy calls on a coder. The parser is either lazy
 * matching or a priced shortest-path parse that reads the static coder's prices from its last
 * block. The coder packs codes through a BitWriter into the ByteSink, and Run must end with the
 * coder's Flush and then the writer's Finish, so the last block and the last partial byte reach
 * the sink.
 */
#include "lzh/LzhEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tarrabel::component::lzh {

namespace {

// Shortest match the parsers emit: the hash key is three bytes, so a position is only inserted
// with three bytes in the buffer, and length code 256 stands for length 3.
constexpr unsigned kMinMatch = 3;

// Bits are packed from the most significant end, as every LZH decoder reads them.
class BitWriter {
public:
    // Output is batched in a byte vector and handed to the sink once kFlushAt bytes gather, not
    // byte by byte.
    explicit BitWriter(ByteSink& sink) : sink_(sink) { buffer_.reserve(kFlushAt + 64); }

    // Appends the low `count` bits of `value` below the pending bits. Whole bytes leave from the
    // top, so fewer than 8 bits stay pending between calls. Example: with 6 bits pending, Put(3,
    // 5) makes 9, emits the upper 8 and keeps the last 1.
    void Put(unsigned count, std::uint32_t value) {
        if (count == 0) return;
        // Bits of `value` above `count` are masked off, so they cannot corrupt bits already
        // pending; a count of 32 takes the whole value.
        std::uint64_t mask = count >= 32 ? 0xFFFFFFFFull : ((1ull << count) - 1);
        bits_ = (bits_ << count) | (value & mask);
        bitCount_ += count;
        while (bitCount_ >= 8) {
            bitCount_ -= 8;
            buffer_.push_back(static_cast<std::uint8_t>(bits_ >> bitCount_));
        }
        if (buffer_.size() >= kFlushAt) Flush();
    }
    // Pads the last byte with zero bits and hands everything over.
    bool Finish() {
        // A count of 0 is a no-op, so a byte-aligned stream gets no padding byte.
        if (bitCount_ > 0) Put(8 - bitCount_, 0);
        Flush();
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    // After the first failed write, later batches are dropped but still cleared, so the buffer
    // does not grow; the failure is reported by Finish.
    void Flush() {
        if (!failed_ && !buffer_.empty() && !sink_.Write(buffer_.data(), buffer_.size())) failed_ = true;
        buffer_.clear();
    }
    static constexpr std::size_t kFlushAt = 64 * 1024;
    ByteSink& sink_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bits_ = 0;
    unsigned bitCount_ = 0;
    bool failed_ = false;
};

// Tuning for the chain walks; Parse reads all five fields, while ParseOptimal uses only maxChain,
// goodLength and niceLength through AllMatches.
struct SearchParams {
    unsigned maxChain;    // candidates looked at per position
    unsigned goodLength;  // a match this long already: look at a quarter as many
    unsigned niceLength;  // a match this long ends the search
    unsigned maxLazy;     // a match this long is taken without trying the next position
    unsigned tooFar;      // a 3-byte match farther than this costs more than its literals
};

// The dictionary search: hash chains over a buffer holding the window behind the
// current position and a stretch of input ahead of it; refilled piece by piece.
class MatchFinder {
public:
    // The window is 2^windowBits and matches reach back at most window-1 bytes. The buffer holds a
    // window behind the position, a refill chunk of at least two windows or 256 KiB, and one
    // longest match. Example: windowBits 13 gives capacity 8192 + 262144 + 256 = 270592. Windows
    // of 32 KiB and more get 2^16 hash heads instead of 2^15, and prev_ has one slot per window
    // position.
    MatchFinder(ByteSource& source, unsigned windowBits, unsigned maxMatch, const SearchParams& params)
        : source_(source),
          window_(1u << windowBits),
          maxDistance_(window_ - 1),
          maxMatch_(maxMatch),
          params_(params),
          chunk_(std::max<std::size_t>(2 * window_, 256 * 1024)),
          capacity_(window_ + chunk_ + maxMatch_),
          hashBits_(windowBits >= 15 ? 16 : 15),
          buffer_(capacity_ + kPadding, 0),
          head_(std::size_t{1} << hashBits_, -1),
          prev_(window_, -1) {}

    // Keeps at least a longest match of input ahead of the position, or all that is left.
    bool Refill(std::size_t wanted = 0) {
        // Returns at once while enough input is ahead: a longest match plus three bytes, or
        // `wanted` if larger. A false return only means the source failed to read.
        if (eof_ || end_ - pos_ >= std::max<std::size_t>(maxMatch_ + kMinMatch, wanted)) return true;
        // Slides only when less than half a chunk of room is left and the position is more than
        // two windows in, so at least one window of history survives the move.
        if (end_ + chunk_ / 2 > capacity_ && pos_ > 2 * window_) Slide();
        // Reads until the buffer is full or the source returns 0 bytes, which marks the end of
        // input for good.
        while (!eof_ && end_ < capacity_) {
            std::size_t got = 0;
            if (!source_.Read(buffer_.data() + end_, capacity_ - end_, got)) return false;
            if (got == 0) eof_ = true;
            end_ += got;
        }
        return true;
    }

    std::size_t pos() const { return pos_; }
    std::size_t Available() const { return end_ - pos_; }
    unsigned maxMatch() const { return maxMatch_; }
    void set_pos(std::size_t pos) { pos_ = pos; }
    // Length cap for a match here: what is buffered ahead, at most maxMatch.
    unsigned Lookahead() const { return static_cast<unsigned>(std::min<std::size_t>(end_ - pos_, maxMatch_)); }
    std::uint8_t ByteAt(std::size_t pos) const { return buffer_[pos]; }
    bool CanInsert(std::size_t pos) const { return end_ - pos >= kMinMatch; }

    // Records the position in its chain; returns the previous position with the same hash, or -1.
    std::int32_t Insert(std::size_t pos) {
        const std::uint8_t* p = buffer_.data() + pos;
        std::uint32_t key = p[0] | (p[1] << 8) | (p[2] << 16);
        std::uint32_t h = (key * 0x9E3779B1u) >> (32 - hashBits_);
        std::int32_t previous = head_[h];
        prev_[pos & (window_ - 1)] = previous;
        head_[h] = static_cast<std::int32_t>(pos);
        return previous;
    }

    // The longest match longer than `shorterThan` starting at an earlier position of the chain.
    void Longest(std::size_t pos, std::int32_t candidate, unsigned shorterThan, unsigned& length,
                 unsigned& distance) const {
        // `distance` is left untouched when nothing longer than `shorterThan` turns up, so callers
        // must read it only when `length` is nonzero.
        length = 0;
        unsigned maxLength = Lookahead();
        unsigned best = shorterThan;
        if (best >= maxLength) return;
        unsigned chain = params_.maxChain;
        // Once the match to beat is already goodLength long, only a quarter of the chain is
        // walked.
        if (shorterThan >= params_.goodLength) chain >>= 2;
        // Candidates farther back than window-1 bytes are out of reach; the signed type lets the
        // limit go negative near the start.
        std::int64_t limit = static_cast<std::int64_t>(pos) - maxDistance_;
        const std::uint8_t* scan = buffer_.data() + pos;
        while (candidate >= 0 && candidate >= limit && chain-- > 0) {
            const std::uint8_t* m = buffer_.data() + candidate;
            // Quick rejection: a candidate can only beat `best` if it agrees at offset `best`. The
            // first two bytes are checked because hash collisions put unrelated positions in a
            // chain, and MatchLength gives the exact length.
            if (m[best] == scan[best] && m[0] == scan[0] && m[1] == scan[1]) {
                unsigned len = MatchLength(m, scan, maxLength);
                if (len > best) {
                    best = len;
                    length = len;
                    distance = static_cast<unsigned>(pos - candidate);
                    if (len >= params_.niceLength || len >= maxLength) break;
                }
            }
            std::int32_t next = prev_[candidate & (window_ - 1)];
            // A link that is not older than the current candidate comes from a ring slot reused by
            // a newer position, so the rest of the chain is stale and the walk stops.
            if (next >= candidate) break;
            candidate = next;
        }
    }

    // Every match that is longer than all nearer ones: (length, distance) by rising length.
    void AllMatches(std::size_t pos, std::int32_t candidate, unsigned maxLength,
                    std::vector<std::pair<unsigned, unsigned>>& found) const {
        // The chain runs from near to far and only strictly longer matches are kept. So `found`
        // rises in both length and distance, and each entry is the nearest source for lengths
        // above the previous entry.
        found.clear();
        unsigned best = kMinMatch - 1;
        unsigned chain = params_.maxChain;
        std::int64_t limit = static_cast<std::int64_t>(pos) - maxDistance_;
        const std::uint8_t* scan = buffer_.data() + pos;
        while (candidate >= 0 && candidate >= limit && chain-- > 0) {
            const std::uint8_t* m = buffer_.data() + candidate;
            if (m[best] == scan[best] && m[0] == scan[0] && m[1] == scan[1]) {
                unsigned len = MatchLength(m, scan, maxLength);
                if (len > best) {
                    best = len;
                    found.emplace_back(len, static_cast<unsigned>(pos - candidate));
                    if (len >= params_.niceLength || len >= maxLength) break;
                    // After a goodLength match, the remaining budget is cut to a quarter of
                    // maxChain, but never raised.
                    if (len >= params_.goodLength && chain > params_.maxChain / 4) chain = params_.maxChain / 4;
                }
            }
            std::int32_t next = prev_[candidate & (window_ - 1)];
            if (next >= candidate) break;
            candidate = next;
        }
    }

    const SearchParams& params() const { return params_; }

private:
    // Compares eight bytes at a time. With the bytes loaded in little-endian order, the lowest set
    // bit of x^y lies in the first differing byte. Example: a first difference at offset 2 gives a
    // bit in 16-23, and >>3 adds 2.
    static unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b, unsigned maxLength) {
        unsigned len = 0;
        while (len + 8 <= maxLength) {
            std::uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
            len += 8;
        }
        while (len < maxLength && a[len] == b[len]) ++len;
        return len;
    }

    // Drops input more than a window behind the position; the distance moved is a whole
    // number of windows, so each position keeps its slot in the chain table.
    void Slide() {
        // Example: window 4096 and position 10000 give delta 4096, leaving the position at 5904,
        // still a full window in. A multiple of the window keeps pos & (window-1) the same for
        // every surviving position.
        std::size_t delta = ((pos_ - window_) / window_) * window_;
        std::memmove(buffer_.data(), buffer_.data() + delta, end_ - delta);
        pos_ -= delta;
        end_ -= delta;
        // Chain entries that pointed below the moved-out part become -1, which ends chain walks
        // there.
        auto rebase = [delta](std::int32_t& v) {
            v = v >= static_cast<std::int64_t>(delta) ? static_cast<std::int32_t>(v - delta) : -1;
        };
        for (auto& v : head_) rebase(v);
        for (auto& v : prev_) rebase(v);
    }

    static constexpr std::size_t kPadding = 16;
    ByteSource& source_;
    unsigned window_;
    unsigned maxDistance_;
    unsigned maxMatch_;
    SearchParams params_;
    std::size_t chunk_;
    std::size_t capacity_;
    unsigned hashBits_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> prev_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

// Lazy matching: a match is kept only when the next position does not start a longer one.
template <class Coder>
bool Parse(MatchFinder& finder, Coder& coder) {
    const SearchParams& params = finder.params();
    unsigned prevLength = kMinMatch - 1;
    unsigned prevDistance = 0;
    bool literalPending = false;
    for (;;) {
        if (!finder.Refill()) return false;
        unsigned lookahead = finder.Lookahead();
        std::size_t pos = finder.pos();
        if (lookahead == 0) break;
        // Each position is inserted before it is searched, so the chain returned starts at the
        // nearest earlier position with the same hash.
        std::int32_t candidate = finder.CanInsert(pos) ? finder.Insert(pos) : -1;
        unsigned length = 0, distance = 0;
        // With a pending match of maxLazy or more, the search is skipped and the pending match is
        // taken as is.
        if (candidate >= 0 && prevLength < params.maxLazy) {
            finder.Longest(pos, candidate, std::max(prevLength, kMinMatch - 1), length, distance);
            // A 3-byte match farther than tooFar is dropped, as the comment on the field explains.
            if (length == kMinMatch && distance > params.tooFar) length = 0;
        }
        // The pending match wins unless this position found a strictly longer one. Example: a
        // length 6 match pending from position 11, seen at 12, is copied, and the parse resumes at
        // 12 - 1 + 6 = 17.
        if (prevLength >= kMinMatch && length <= prevLength) {
            coder.Copy(prevLength, prevDistance);
            // Positions pos+1 up to next-1 inside the copied match are still inserted, so later
            // chains can reach them; pos itself was inserted above.
            std::size_t next = pos - 1 + prevLength;
            for (std::size_t p = pos + 1; p < next; ++p)
                if (finder.CanInsert(p)) finder.Insert(p);
            finder.set_pos(next);
            literalPending = false;
            prevLength = kMinMatch - 1;
            continue;
        }
        // The previous byte lost to the match starting here, or had none, so it goes out as a
        // literal and this position's match becomes the pending one.
        if (literalPending) coder.Literal(finder.ByteAt(pos - 1));
        literalPending = true;
        prevLength = length >= kMinMatch ? length : kMinMatch - 1;
        prevDistance = distance;
        finder.set_pos(pos + 1);
    }
    // At the end of input the last byte looked at is still pending and is written as a literal.
    if (literalPending) coder.Literal(finder.ByteAt(finder.pos() - 1));
    return true;
}

// Bits each code is expected to cost, from the tables of the block written last.
struct Prices {
    // Index 256 + length - 3 prices a match length, the same numbering the coders use.
    std::array<std::uint32_t, 256 + 256> code{};  // literals, then lengths from 3
    std::array<std::uint32_t, 17> positionClass{};
    // A position costs the price of its bit-length class plus the bits below its top bit. Example:
    // position 5 (101) is class 3, priced positionClass[3] + 2.
    std::uint32_t Position(unsigned position) const {
        unsigned bits = 0;
        for (unsigned v = position; v; v >>= 1) ++bits;
        return positionClass[bits] + (bits > 1 ? bits - 1 : 0);
    }
};

// Near-optimal parsing: over each stretch of input, the cheapest sequence of literals and
// matches by the prices of the last block (a shortest path over the positions).
template <class Coder>
bool ParseOptimal(MatchFinder& finder, Coder& coder, unsigned segment) {
    // Distances are kept in 16 bits here, which holds while the window is at most 2^16.
    const unsigned maxMatch = finder.maxMatch();
    const unsigned nice = finder.params().niceLength;
    std::vector<std::uint32_t> cost(segment + 1);
    std::vector<std::uint16_t> stepLength(segment + 1), stepDistance(segment + 1);
    std::vector<std::pair<unsigned, unsigned>> matches;
    std::vector<std::pair<unsigned, unsigned>> path;
    for (;;) {
        // Asks for a whole segment plus a longest match ahead, so a segment is cut short only at
        // the end of input.
        if (!finder.Refill(segment + maxMatch + kMinMatch)) return false;
        std::size_t available = finder.Available();
        if (available == 0) break;
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(segment, available));
        const std::size_t base = finder.pos();
        // The prices stay fixed while one segment is priced, because blocks are written only when
        // the chosen path is emitted below.
        const Prices& price = coder.prices();
        cost[0] = 0;
        // cost[i] is the fewest bits found so far to encode the first i bytes of the segment.
        // Offset i+1 can always be reached by a literal, so the backtrack below always finds a
        // path to n.
        std::fill(cost.begin() + 1, cost.begin() + n + 1, UINT32_MAX);
        unsigned searchFrom = 0;  // inside a match of "nice" length nothing is searched
        for (unsigned i = 0; i < n; ++i) {
            std::size_t pos = base + i;
            std::int32_t candidate = finder.CanInsert(pos) ? finder.Insert(pos) : -1;
            std::uint32_t literal = cost[i] + price.code[finder.ByteAt(pos)];
            if (literal < cost[i + 1]) {
                cost[i + 1] = literal;
                stepLength[i + 1] = 1;
            }
            if (candidate < 0 || i < searchFrom) continue;
            // Matches are cut at the segment end so that every step lands inside the cost arrays.
            unsigned maxLength = std::min(maxMatch, n - i);
            if (maxLength < kMinMatch) continue;
            finder.AllMatches(pos, candidate, maxLength, matches);
            // Each match in `found` prices the lengths above the previous, nearer one up to its
            // own. `length` keeps running across the loop, so each length is priced with the
            // nearest distance that reaches it.
            unsigned length = kMinMatch;
            for (const auto& [matchLength, distance] : matches) {
                std::uint32_t priceBefore = cost[i] + price.Position(distance - 1);
                for (; length <= matchLength; ++length) {
                    std::uint32_t c = priceBefore + price.code[256 + length - kMinMatch];
                    if (c < cost[i + length]) {
                        cost[i + length] = c;
                        stepLength[i + length] = static_cast<std::uint16_t>(length);
                        stepDistance[i + length] = static_cast<std::uint16_t>(distance);
                    }
                }
            }
            // A match of niceLength or more makes the search skip the positions it covers. Those
            // positions are still inserted and priced as literals.
            if (!matches.empty() && matches.back().first >= nice) searchFrom = i + matches.back().first;
        }
        path.clear();
        // Walks back from the segment end along the chosen steps (a step of 1 is a literal), then
        // replays them in forward order.
        for (unsigned j = n; j > 0; j -= stepLength[j]) path.emplace_back(stepLength[j], stepDistance[j]);
        std::size_t pos = base;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (it->first == 1)
                coder.Literal(finder.ByteAt(pos));
            else
                coder.Copy(it->first, it->second);
            pos += it->first;
        }
        // Every position of the segment was inserted during pricing, so the finder can jump
        // straight to its end.
        finder.set_pos(base + n);
    }
    return true;
}

// Code lengths of a Huffman code for `freq`, none longer than `limit`; symbols that do not
// occur get 0. Returns the number of symbols that occur.
int BuildCodeLengths(const std::uint32_t* freq, int count, int limit, std::uint8_t* lengths) {
    // `lengths` is cleared first, so symbols with zero frequency get length 0. With fewer than two
    // symbols in use nothing else is set, and callers fall back to a single-symbol form.
    std::vector<std::pair<std::uint32_t, int>> leaves;
    for (int i = 0; i < count; ++i) {
        lengths[i] = 0;
        if (freq[i]) leaves.emplace_back(freq[i], i);
    }
    int used = static_cast<int>(leaves.size());
    if (used < 2) return used;
    std::vector<std::uint32_t> weights(used);
    for (int i = 0; i < used; ++i) weights[i] = leaves[i].first;
    for (;;) {
        std::vector<int> order(used);
        for (int i = 0; i < used; ++i) order[i] = i;
        // The stable sort keeps symbol order among equal weights, so the same frequencies always
        // give the same tree.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weights[a] < weights[b]; });
        // Two queues: sorted leaves, and inner nodes that arise in increasing weight.
        std::vector<std::uint64_t> nodeWeight(2 * used - 1);
        std::vector<int> parent(2 * used - 1, -1);
        for (int i = 0; i < used; ++i) nodeWeight[i] = weights[order[i]];
        int leafNext = 0, innerNext = used, innerEnd = used;
        // Leaves enter in sorted order and inner nodes are made in non-decreasing weight, so the
        // smallest node is always at the front of one of the two queues. On a tie the leaf is
        // taken first.
        auto takeSmallest = [&]() {
            if (leafNext < used && (innerNext >= innerEnd || nodeWeight[leafNext] <= nodeWeight[innerNext]))
                return leafNext++;
            return innerNext++;
        };
        while (innerEnd < 2 * used - 1) {
            int a = takeSmallest();
            int b = takeSmallest();
            nodeWeight[innerEnd] = nodeWeight[a] + nodeWeight[b];
            parent[a] = parent[b] = innerEnd;
            ++innerEnd;
        }
        std::vector<int> depth(2 * used - 1, 0);
        int maxDepth = 0;
        // Every parent index is larger than its children's, so walking down from just below the
        // root gives each node its depth after its parent's. Example: weights 1,1,2,4 give depths
        // 3,3,2,1.
        for (int i = 2 * used - 3; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (i < used) maxDepth = std::max(maxDepth, depth[i]);
        }
        if (maxDepth <= limit) {
            for (int i = 0; i < used; ++i) lengths[leaves[order[i]].second] = static_cast<std::uint8_t>(depth[i]);
            return used;
        }
        // Too deep: flatten the weights and build again.
        for (auto& w : weights) w = (w >> 1) | 1;
    }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
void AssignCodes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
    // Lengths up to 16; lengthCount[0] is cleared so unused symbols take no room among the codes.
    std::array<std::uint32_t, 18> lengthCount{};
    for (int i = 0; i < count; ++i) ++lengthCount[lengths[i]];
    lengthCount[0] = 0;
    std::array<std::uint32_t, 18> next{};
    // next[len] is the first code of that length. Example: one code each of lengths 1 and 2 and
    // two of length 3 give 0, 10, 110 and 111.
    for (int len = 1; len <= 16; ++len) next[len + 1] = (next[len] + lengthCount[len]) << 1;
    for (int i = 0; i < count; ++i)
        if (lengths[i]) codes[i] = static_cast<std::uint16_t>(next[lengths[i]]++);
}

// Number of significant bits, and 0 for 0. It is the class of a match position: 0 is class 0, 1 is
// class 1, 2-3 class 2 and 4-7 class 3.
unsigned BitLength(unsigned value) {
    unsigned bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// -lh5-, -lh6-, -lh7-: literals and lengths share one code table, distances have their
// own; both are sent at the start of each block of codes.
class StaticHuffmanCoder {
public:
    static constexpr int kMaxMatch = 256;
    // 256 literals plus one code for each match length from 3 to 256.
    static constexpr int kCodeCount = 256 + kMaxMatch - kMinMatch + 1;  // 510
    static constexpr int kCodeCountBits = 9;
    // Symbols 0-2 encode runs of zero code lengths and symbol k+2 a length of k.
    static constexpr int kLengthCodeCount = 19;  // code lengths 0-16 and three kinds of zero runs
    static constexpr int kLengthCodeBits = 5;

    // Classes 0 to dictionaryBits need dictionaryBits+1 entries, and positionFreq_ holds 17 of
    // them, so dictionaryBits is at most 16. The count field of that table is 4 bits up to 13 (14
    // classes) and 5 bits beyond (up to 17).
    StaticHuffmanCoder(int dictionaryBits, BitWriter& out, std::size_t blockCodes)
        : out_(out),
          positionCodeCount_(dictionaryBits + 1),
          positionCountBits_(dictionaryBits <= 13 ? 4 : 5),
          blockCodes_(std::clamp(blockCodes, kMinBlockCodes, kMaxBlockCodes)) {
        codes_.reserve(blockCodes_);
        positions_.reserve(blockCodes_);
        // Before the first block: text-like guesses.
        for (int i = 0; i < 256; ++i) prices_.code[i] = 8;
        for (int i = 256; i < kCodeCount; ++i) prices_.code[i] = i < 256 + 8 ? 6 : 10;
        for (auto& p : prices_.positionClass) p = 4;
    }

    const Prices& prices() const { return prices_; }

    void Literal(std::uint8_t byte) {
        codes_.push_back(byte);
        ++codeFreq_[byte];
        if (codes_.size() >= blockCodes_) Flush();
    }
    // A match is stored as code 256 + length - 3 together with position distance - 1. Only the
    // position's bit-length class is counted for the class table.
    void Copy(unsigned length, unsigned distance) {
        unsigned code = 256 + length - kMinMatch;
        unsigned position = distance - 1;
        codes_.push_back(static_cast<std::uint16_t>(code));
        positions_.push_back(static_cast<std::uint16_t>(position));
        ++codeFreq_[code];
        ++positionFreq_[BitLength(position)];
        if (codes_.size() >= blockCodes_) Flush();
    }
    // An empty block is never written, so a stream with no input gets no block at all.
    void Flush() {
        if (codes_.empty()) return;
        WriteBlock();
        codes_.clear();
        positions_.clear();
        codeFreq_.fill(0);
        positionFreq_.fill(0);
    }

private:
    void WriteBlock() {
        std::array<std::uint8_t, kCodeCount> codeLen{};
        std::array<std::uint16_t, kCodeCount> codeBits{};
        int codesUsed = BuildCodeLengths(codeFreq_.data(), kCodeCount, 16, codeLen.data());
        // Each block opens with its number of codes in 16 bits.
        out_.Put(16, static_cast<std::uint32_t>(codes_.size()));
        if (codesUsed >= 2) {
            AssignCodes(codeLen.data(), kCodeCount, codeBits.data());
            std::array<std::uint32_t, kLengthCodeCount> lengthFreq{};
            CountLengthCodes(codeLen.data(), lengthFreq.data());
            std::array<std::uint8_t, kLengthCodeCount> lengthLen{};
            std::array<std::uint16_t, kLengthCodeCount> lengthBits{};
            int lengthsUsed = BuildCodeLengths(lengthFreq.data(), kLengthCodeCount, 16, lengthLen.data());
            if (lengthsUsed >= 2) {
                AssignCodes(lengthLen.data(), kLengthCodeCount, lengthBits.data());
                WriteTreeLengths(lengthLen.data(), kLengthCodeCount, kLengthCodeBits, 3);
            } else {
                // A single-symbol length table is sent as count 0 followed by its one symbol.
                out_.Put(kLengthCodeBits, 0);
                out_.Put(kLengthCodeBits, SoleSymbol(lengthFreq.data(), kLengthCodeCount));
            }
            WriteCodeLengths(codeLen.data(), lengthLen.data(), lengthBits.data());
        } else {
            // When one code fills the whole block, both tables collapse: length table count 0 with
            // value 0, then code count 0 followed by the sole code. Its length stays 0, so each
            // occurrence costs no bits below.
            out_.Put(kLengthCodeBits, 0);
            out_.Put(kLengthCodeBits, 0);
            out_.Put(kCodeCountBits, 0);
            out_.Put(kCodeCountBits, SoleSymbol(codeFreq_.data(), kCodeCount));
        }
        std::array<std::uint8_t, 17> positionLen{};
        std::array<std::uint16_t, 17> positionBits{};
        int positionsUsed = BuildCodeLengths(positionFreq_.data(), positionCodeCount_, 16, positionLen.data());
        if (positionsUsed >= 2) {
            AssignCodes(positionLen.data(), positionCodeCount_, positionBits.data());
            WriteTreeLengths(positionLen.data(), positionCodeCount_, positionCountBits_, -1);
        } else {
            out_.Put(positionCountBits_, 0);
            out_.Put(positionCountBits_, SoleSymbol(positionFreq_.data(), positionCodeCount_));
        }
        // A code missing from this block is dear in the next one, not free.
        for (int i = 0; i < kCodeCount; ++i) prices_.code[i] = codesUsed >= 2 ? (codeLen[i] ? codeLen[i] : 16) : 1;
        for (int i = 0; i < positionCodeCount_; ++i)
            prices_.positionClass[i] = positionsUsed >= 2 ? (positionLen[i] ? positionLen[i] : 12) : 1;
        std::size_t next = 0;
        for (std::uint16_t code : codes_) {
            // For a single-symbol table the length is 0 and Put writes nothing, so the decoder
            // supplies that symbol.
            out_.Put(codeLen[code], codeBits[code]);
            if (code < 256) continue;
            unsigned position = positions_[next++];
            unsigned bits = BitLength(position);
            out_.Put(positionLen[bits], positionBits[bits]);
            // The top bit of the position follows from its class and is dropped by Put's mask.
            // Example: position 5 is class 3, followed by the two bits 01.
            if (bits > 1) out_.Put(bits - 1, position);
        }
    }

    // Returns 0 when no frequency is set.
    static unsigned SoleSymbol(const std::uint32_t* freq, int count) {
        for (int i = 0; i < count; ++i)
            if (freq[i]) return static_cast<unsigned>(i);
        return 0;
    }

    static int TrimmedCount(const std::uint8_t* lengths, int count) {
        while (count > 0 && lengths[count - 1] == 0) --count;
        return count;
    }

    // Lengths of the small tables: 3 bits up to 6, longer ones as a run of 1 bits ended by
    // 0; the length-code table may skip up to three zeros after its third entry.
    void WriteTreeLengths(const std::uint8_t* lengths, int count, int countBits, int skipAfter) {
        // Trailing zero lengths are not sent; the count says how many entries follow.
        int n = TrimmedCount(lengths, count);
        out_.Put(countBits, n);
        int i = 0;
        while (i < n) {
            unsigned k = lengths[i++];
            // A length of 7 or more is sent as three 1 bits, one further 1 for each step past 7,
            // and a closing 0. Example: 8 becomes 11110.
            if (k <= 6)
                out_.Put(3, k);
            else
                out_.Put(k - 3, (1u << (k - 3)) - 2);
            // Example: zeros at entries 3 and 4 and a nonzero entry at 5 make the 2-bit field 2,
            // and writing resumes at entry 5.
            if (i == skipAfter) {
                while (i < 6 && lengths[i] == 0) ++i;
                out_.Put(2, i - 3);
            }
        }
    }

    // Counts the same symbols that WriteCodeLengths will send, so every symbol it writes has a
    // code in the length table.
    void CountLengthCodes(const std::uint8_t* codeLen, std::uint32_t* lengthFreq) const {
        int n = TrimmedCount(codeLen, kCodeCount);
        int i = 0;
        while (i < n) {
            unsigned k = codeLen[i++];
            if (k != 0) {
                ++lengthFreq[k + 2];
                continue;
            }
            int run = 1;
            while (i < n && codeLen[i] == 0) ++i, ++run;
            // A run of 1-2 zeros costs symbol 0 each, and 3-18 costs symbol 1 plus 4 bits. A run
            // of 19 is sent as one single zero and a run of 18, and 20 or more as symbol 2 plus 9
            // bits.
            if (run <= 2) {
                lengthFreq[0] += run;
            } else if (run <= 18) {
                ++lengthFreq[1];
            } else if (run == 19) {
                ++lengthFreq[0];
                ++lengthFreq[1];
            } else {
                ++lengthFreq[2];
            }
        }
    }

    void WriteCodeLengths(const std::uint8_t* codeLen, const std::uint8_t* lenLen, const std::uint16_t* lenBits) {
        int n = TrimmedCount(codeLen, kCodeCount);
        out_.Put(kCodeCountBits, n);
        int i = 0;
        while (i < n) {
            unsigned k = codeLen[i++];
            if (k != 0) {
                out_.Put(lenLen[k + 2], lenBits[k + 2]);
                continue;
            }
            int run = 1;
            while (i < n && codeLen[i] == 0) ++i, ++run;
            if (run <= 2) {
                for (int r = 0; r < run; ++r) out_.Put(lenLen[0], lenBits[0]);
            } else if (run <= 18) {
                out_.Put(lenLen[1], lenBits[1]);
                out_.Put(4, run - 3);
            } else if (run == 19) {
                out_.Put(lenLen[0], lenBits[0]);
                out_.Put(lenLen[1], lenBits[1]);
                out_.Put(4, 15);
            } else {
                out_.Put(lenLen[2], lenBits[2]);
                // Example: a run of 25 zeros is symbol 2 followed by 5 in 9 bits. At most 510
                // codes keep run-20 under 512.
                out_.Put(kCodeCountBits, run - 20);
            }
        }
    }

    BitWriter& out_;
    int positionCodeCount_;
    int positionCountBits_;
    std::size_t blockCodes_;
    std::vector<std::uint16_t> codes_;
    std::vector<std::uint16_t> positions_;
    std::array<std::uint32_t, kCodeCount> codeFreq_{};
    std::array<std::uint32_t, 17> positionFreq_{};
    Prices prices_;
};

// -lh1-: literals and lengths (3 to 60) in a Huffman code that adapts after every code;
// the upper six bits of a distance in a fixed code, the lower six as they are.
class AdaptiveHuffmanCoder {
public:
    // The window of -lh1- is 2^12, so a position is at most 4094. Its upper six bits then pick one
    // of 64 fixed codes.
    static constexpr int kMaxMatch = 60;
    static constexpr int kCodeCount = 256 + kMaxMatch - kMinMatch + 1;  // 314
    // Nodes 0-313 start as the leaves and 314-626 as inner nodes. A leaf for code c is addressed
    // as c + kTableSize in parent_.
    static constexpr int kTableSize = kCodeCount * 2 - 1;                 // nodes
    static constexpr int kRoot = kTableSize - 1;
    static constexpr unsigned kMaxFreq = 0x8000;

    // Each node's first child is son_[node] and its second is the next index. son_ values of
    // kTableSize or more are leaves, and counts rise with the node index.
    explicit AdaptiveHuffmanCoder(BitWriter& out) : out_(out) {
        for (int i = 0; i < kCodeCount; ++i) {
            freq_[i] = 1;
            son_[i] = i + kTableSize;
            parent_[i + kTableSize] = i;
        }
        // Pairs neighbouring nodes bottom-up until the last pair forms the root.
        for (int i = 0, j = kCodeCount; j <= kRoot; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        freq_[kTableSize] = 0xFFFF;  // guard for the reordering scan
        // The root's parent is 0, the value that ends the walk in Update; no other node can have
        // parent 0, since every inner node is numbered from kCodeCount up.
        parent_[kRoot] = 0;
        // The distance code: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8.
        static constexpr int kPerLength[] = {1, 3, 8, 12, 24, 16};
        int index = 0;
        for (int len = 3; len <= 8; ++len)
            for (int k = 0; k < kPerLength[len - 3]; ++k) positionLen_[index++] = static_cast<std::uint8_t>(len);
        AssignCodes(positionLen_.data(), 64, positionBits_.data());
    }

    void Literal(std::uint8_t byte) { EncodeCode(byte); }
    void Copy(unsigned length, unsigned distance) {
        EncodeCode(256 + length - kMinMatch);
        unsigned position = distance - 1;
        out_.Put(positionLen_[position >> 6], positionBits_[position >> 6]);
        out_.Put(6, position & 63);
    }
    void Flush() {}

private:
    void EncodeCode(int code) {
        // Walk from the leaf to the root; an odd node is the second child (bit 1).
        std::uint64_t bits = 0;
        unsigned count = 0;
        // The bit nearest the leaf lands in bit 0, so the root's bit ends up highest and Put,
        // writing from the top, sends it first.
        int k = parent_[code + kTableSize];
        do {
            bits |= static_cast<std::uint64_t>(k & 1) << count;
            ++count;
            k = parent_[k];
        } while (k != kRoot);
        // A path can be longer than 32 bits, so it is sent in 32-bit pieces from the top before
        // the remaining low bits.
        while (count > 32) {
            count -= 32;
            out_.Put(32, static_cast<std::uint32_t>(bits >> count));
        }
        out_.Put(count, static_cast<std::uint32_t>(bits));
        // The tree is updated after the code is written, the same order in which the decoder
        // updates after reading.
        Update(code);
    }

    void Update(int code) {
        // When the root count reaches kMaxFreq, the counts are halved before this increment.
        if (freq_[kRoot] == kMaxFreq) Rebuild();
        int c = parent_[code + kTableSize];
        do {
            unsigned k = ++freq_[c];
            int l = c + 1;
            // If the raised count exceeds the next node's, the node swaps places with the last
            // node whose count is still lower. That keeps counts sorted along the indices, and so
            // the tree remains a Huffman tree.
            if (k > freq_[l]) {
                while (k > freq_[++l]) {
                }
                --l;
                freq_[c] = freq_[l];
                freq_[l] = k;
                int i = son_[c];
                parent_[i] = l;
                // An inner node's second child, at i+1, also needs its parent reset; a leaf has
                // only the one entry.
                if (i < kTableSize) parent_[i + 1] = l;
                int j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < kTableSize) parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
        } while ((c = parent_[c]) != 0);
    }

    // Halves every count and builds the tree anew, as the decoder does at the same moment.
    void Rebuild() {
        int j = 0;
        for (int i = 0; i < kTableSize; ++i) {
            if (son_[i] >= kTableSize) {
                // Leaves are packed to the front in their current order. Rounding up keeps every
                // count at least 1.
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        }
        for (int i = 0, jj = kCodeCount; jj < kTableSize; i += 2, ++jj) {
            unsigned f = freq_[jj] = freq_[i] + freq_[i + 1];
            // Each pair's sum is inserted after all counts that are not larger, shifting later
            // nodes up, so counts stay sorted.
            int k = jj - 1;
            while (f < freq_[k]) --k;
            ++k;
            for (int m = jj; m > k; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[k] = f;
            son_[k] = i;
        }
        // Parents are set again from the new son_ table, for both children of an inner node.
        for (int i = 0; i < kTableSize; ++i) {
            int k = son_[i];
            if (k >= kTableSize)
                parent_[k] = i;
            else
                parent_[k] = parent_[k + 1] = i;
        }
    }

    BitWriter& out_;
    std::array<unsigned, kTableSize + 1> freq_{};
    std::array<int, kTableSize + kCodeCount> parent_{};
    std::array<int, kTableSize> son_{};
    std::array<std::uint8_t, 64> positionLen_{};
    std::array<std::uint16_t, 64> positionBits_{};
};

// Bytes of input whose cheapest parse is found at once.
constexpr unsigned kOptimalSegment = 4096;

// Coders with static prices get the priced parse, the adaptive one lazy matching.
template <class Coder>
EncodeStatus Run(MatchFinder& finder, Coder& coder, BitWriter& out, unsigned optimalSegment = 0) {
    bool ok;
    // Only a coder exposing prices() can be priced, so ParseOptimal is chosen only for such a
    // coder and only when a segment size is given.
    if constexpr (requires { coder.prices(); })
        ok = optimalSegment ? ParseOptimal(finder, coder, optimalSegment) : Parse(finder, coder);
    else
        ok = Parse(finder, coder);
    // The coder is flushed and the writer finished even after a read failure. A source failure is
    // reported ahead of a sink failure.
    coder.Flush();
    bool written = out.Finish();
    if (!ok) return EncodeStatus::SourceFailed;
    return written ? EncodeStatus::Ok : EncodeStatus::SinkFailed;
}

}  // namespace

EncodeStatus EncodeStaticHuffman(int dictionaryBits, ByteSource& source, ByteSink& sink, std::size_t blockCodes) {
    // Measured on source code, Japanese text and a program: choosing among all matches by
    // their price with 48 candidates a position gives smaller archives, in less time, than
    // lazy matching with 512; longer chains cost more time than they save bytes.
    SearchParams params{48, 32, 256, 256, 16384};
    MatchFinder finder(source, dictionaryBits, StaticHuffmanCoder::kMaxMatch, params);
    BitWriter out(sink);
    StaticHuffmanCoder coder(dictionaryBits, out, blockCodes);
    return Run(finder, coder, out, kOptimalSegment);
}

EncodeStatus EncodeLh1(ByteSource& source, ByteSink& sink) {
    // A 4096-byte window puts every distance at 4095 or less, so a tooFar of 4096 never drops a
    // 3-byte match. A nice and lazy length of 60 equals the longest match.
    SearchParams params{256, 16, 60, 60, 4096};
    MatchFinder finder(source, 12, AdaptiveHuffmanCoder::kMaxMatch, params);
    BitWriter out(sink);
    AdaptiveHuffmanCoder coder(out);
    return Run(finder, coder, out);
}

// Updates `crc` with `size` bytes, so calling it piece by piece over consecutive data gives the
// same result as one call over all of it. The first call's starting value is the caller's choice.
std::uint16_t UpdateCrc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    // Built once on first use. Each entry is the byte shifted right eight times, xoring 0xA001
    // whenever a 1 bit falls out.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = i;
            for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
            t[i] = static_cast<std::uint16_t>(r);
        }
        return t;
    }();
    // Bit-reflected form: the low byte of the CRC is combined with the data byte, and the rest
    // shifts down by eight.
    for (std::size_t i = 0; i < size; ++i) crc = static_cast<std::uint16_t>(table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace tarrabel::component::lzh
