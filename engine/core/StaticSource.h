#pragma once
// Whether a document can change after its load: one whose source runs no script, holds no
// frame or embedded document, and sends itself nowhere, gives the same body markup at its load
// as at any later moment. Such a page needs no wait before it is read; any other page waits for
// the settle rule. The scan is of the bytes as fetched, and errs towards waiting: a word that
// only looks like markup (in text or a comment) makes the page wait too, and so does what the
// engine would decode into something else (shifted encodings, character references).

#include <string_view>

#include <cstddef>

namespace kestrova {

// Larger sources are not scanned (the scan runs on the GUI thread); their pages wait.
inline constexpr std::size_t kLargestScannedSource = std::size_t{4} << 20;

// The first reason the document may change itself, or empty when it cannot. `mimeType` is the
// main document's type as the engine took it; `refreshHeader` the value of its Refresh header;
// `headerCharset` the charset its Content-Type header names, if any.
std::string_view WhyDocumentMayChange(std::string_view source, std::string_view mimeType,
                                      std::string_view refreshHeader,
                                      std::string_view headerCharset = {});

// Whether what makes a document change, for this reason of WhyDocumentMayChange, is only what its
// scripts (and its frames' scripts) leave to run, which its web process can tell.
bool OnlyScriptsAct(std::string_view whyItMayChange);

}  // namespace kestrova
