#pragma once
// Rows kept in chunks of fixed capacity: appending never moves a row (no copy of the whole table
// when it grows), and clearing frees a few hundred chunks instead of a small block per handful
// of rows.

#include <cstddef>
#include <vector>

namespace kestrova {

template <class Row, size_t kChunkRows = 1024>
class ChunkedRows {
public:
    size_t size() const { return size_; }
    const Row& operator[](size_t index) const {
        return chunks_[index / kChunkRows][index % kChunkRows];
    }
    Row& operator[](size_t index) { return chunks_[index / kChunkRows][index % kChunkRows]; }

    void push_back(Row row) {
        if (chunks_.empty() || chunks_.back().size() == kChunkRows) {
            chunks_.emplace_back().reserve(kChunkRows);
        }
        chunks_.back().push_back(std::move(row));  // within the reserved capacity: nothing moves
        ++size_;
    }

    void clear() {
        std::vector<std::vector<Row>>().swap(chunks_);
        size_ = 0;
    }

private:
    std::vector<std::vector<Row>> chunks_;
    size_t size_ = 0;
};

}  // namespace kestrova
