#pragma once
// A list of byte-string entries kept back to back in one buffer: a million entries cost a few
// allocations, not a million, and a list read from a file keeps the file's own bytes.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class LineList {
public:
    // Where an entry's bytes lie in the buffer.
    struct Span {
        size_t offset = 0;
        size_t size = 0;
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        const_iterator(const LineList* list, size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const { return (*list_)[index_]; }
        std::string_view operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++index_;
            return old;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            auto old = *this;
            --index_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            index_ += static_cast<size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            index_ -= static_cast<size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        const LineList* list_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = size_t;

    LineList() = default;
    LineList(std::initializer_list<std::string_view> entries);
    // A copy of a list of strings (tests and callers that build their lists as vectors).
    LineList(const std::vector<std::string>& entries);  // NOLINT: converts on purpose
    // Takes over a buffer together with the places of the entries in it, in rising order.
    LineList(std::string bytes, std::vector<Span> spans);

    size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    std::string_view operator[](size_t index) const {
        return {bytes_.data() + spans_[index].offset, spans_[index].size};
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // The total length of all entries.
    size_t ByteCount() const { return bytes_.size() - unused_; }

    // May throw std::bad_alloc; the list is unchanged then.
    void push_back(std::string_view entry);
    void erase(size_t index);
    void clear();

    std::vector<std::string> ToStrings() const;

    friend bool operator==(const LineList& a, const LineList& b);
    friend bool operator==(const LineList& a, const std::vector<std::string>& b);

private:
    void Compact();

    std::string bytes_;        // entries back to back, with the bytes of removed ones
    std::vector<Span> spans_;  // offsets rise with the index: entries are only added at the end
    size_t unused_ = 0;        // bytes in bytes_ that belong to no entry
};

void PrintTo(const LineList& list, std::ostream* out);

}  // namespace kestrova
