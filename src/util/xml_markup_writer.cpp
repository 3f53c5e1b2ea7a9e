// xml_markup_writer.cpp
//
// The markup text of the XML document layer (see xml_markup_writer.hpp).
#include "util/xml_markup_writer.hpp"

#include <pugixml.hpp>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "runtime/text.hpp"

namespace oxitems::xml_markup {

namespace {

// The writer runs over a sink. Small texts go straight into a string; a large
// one (a whole list) goes into blocks mapped from the system and is then
// moved into one string of its exact length, each block given back as soon
// as it is copied: the text is never held twice, nor copied while it grows.

// Appends to a string.
struct TextSink {
  std::string& out;
  void append(std::string_view s) { out.append(s); }
  void push_back(char c) { out.push_back(c); }
};

class BlockSink {
 public:
  static constexpr size_t kBlock = size_t{1} << 20;

  BlockSink() = default;
  BlockSink(const BlockSink&) = delete;
  BlockSink& operator=(const BlockSink&) = delete;
  ~BlockSink() {
    for (char* block : blocks_) ::munmap(block, kBlock);
  }

  void append(std::string_view s) {
    if (blocks_.empty() && head_.size() + s.size() <= kBlock) {
      head_.append(s);
      return;
    }
    while (!s.empty()) {
      if (blocks_.empty() || used_ == kBlock) new_block();
      const size_t n = std::min(s.size(), kBlock - used_);
      std::memcpy(blocks_.back() + used_, s.data(), n);
      used_ += n;
      s.remove_prefix(n);
    }
  }
  void push_back(char c) {
    if (blocks_.empty() && head_.size() < kBlock) {
      head_.push_back(c);
      return;
    }
    if (blocks_.empty() || used_ == kBlock) new_block();
    blocks_.back()[used_++] = c;
  }

  // take returns the whole text; the sink is empty afterwards.
  std::string take() {
    if (blocks_.empty()) return std::move(head_);
    std::string out;
    out.reserve(head_.size() + (blocks_.size() - 1) * kBlock + used_);
    out.append(head_);
    head_ = std::string();
    for (size_t i = 0; i < blocks_.size(); ++i) {
      out.append(blocks_[i], i + 1 == blocks_.size() ? used_ : kBlock);
      ::munmap(blocks_[i], kBlock);
      blocks_[i] = nullptr;
    }
    blocks_.clear();
    used_ = 0;
    return out;
  }

 private:
  void new_block() {
    void* block = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    blocks_.push_back(static_cast<char*>(block));
    used_ = 0;
  }

  std::string head_;
  std::vector<char*> blocks_;
  size_t used_ = 0;  // bytes used in the last block
};

// Gathers the markup in a fixed buffer and hands it on whenever it is full.
class PieceSink {
 public:
  explicit PieceSink(const MarkupPieces& write) : write_(write), buffer_(new char[kMarkupPieceBytes]) {}
  PieceSink(const PieceSink&) = delete;
  PieceSink& operator=(const PieceSink&) = delete;

  void append(std::string_view s) {
    while (!s.empty()) {
      if (used_ == kMarkupPieceBytes) flush();
      const size_t n = std::min(s.size(), kMarkupPieceBytes - used_);
      std::memcpy(buffer_.get() + used_, s.data(), n);
      used_ += n;
      s.remove_prefix(n);
    }
  }
  void push_back(char c) {
    if (used_ == kMarkupPieceBytes) flush();
    buffer_[used_++] = c;
  }
  void flush() {
    if (used_ == 0) return;
    const size_t n = used_;
    used_ = 0;
    write_(std::string_view(buffer_.get(), n));
  }

 private:
  const MarkupPieces& write_;
  std::unique_ptr<char[]> buffer_;  // off the stack: the writer runs on small stacks too
  size_t used_ = 0;
};

// copy_ends copies `n` bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as a
// first and a last word that may overlap.
template <class Word>
void copy_ends(char* to, const char* from, size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// copy_bytes copies `n` bytes; up to 16 of them with a few fixed-size moves
// rather than a call, since most pieces of a list's markup are that short.
inline void copy_bytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    copy_ends<uint64_t>(to, from, n);
  } else if (n >= 4) {
    copy_ends<uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Staged gathers the many short pieces of the markup in a buffer of its own
// and hands them to the sink in large runs; flush hands over the rest.
template <class Sink>
class Staged {
 public:
  explicit Staged(Sink& sink) : sink_(sink) {}
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  void append(std::string_view s) {
    if (s.size() > kRoom - used_) return spill(s);
    copy_bytes(buffer_ + used_, s.data(), s.size());
    used_ += s.size();
  }
  void push_back(char c) {
    if (used_ == kRoom) flush();
    buffer_[used_++] = c;
  }
  void flush() {
    if (used_ != 0) sink_.append(std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  static constexpr size_t kRoom = 4096;

  [[gnu::noinline]] void spill(std::string_view s) {
    flush();
    if (s.size() >= kRoom) {
      sink_.append(s);
      return;
    }
    std::memcpy(buffer_, s.data(), s.size());
    used_ = s.size();
  }

  Sink& sink_;
  size_t used_ = 0;
  char buffer_[kRoom];
};

template <class Sink>
void append_safe(std::string_view s, Sink& out) {
  if (text::is_xml_safe(s)) {
    out.append(s);
  } else {
    out.append(text::to_xml_safe(s));
  }
}

// is_plain_ascii tells whether the `n` bytes at `p` are all ASCII without
// control characters, looked at a word at a time (the last word may overlap
// the one before it).
inline bool is_plain_ascii(const char* p, size_t n) {
  using text::xml_escape_detail::load_word;
  using text::xml_escape_detail::some_control_or_high;
  if (n < 8) {
    if (n >= 4) {
      // Two words of four bytes, the second overlapping the first.
      uint32_t head, tail;
      std::memcpy(&head, p, sizeof head);
      std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
      return !some_control_or_high(head) && !some_control_or_high(tail);
    }
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c < 0x20 || c >= 0x80) return false;
    }
    return true;
  }
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (some_control_or_high(load_word(p + i))) return false;
  }
  return !some_control_or_high(load_word(p + n - 8));
}

// append_safe of a zero-terminated string of the DOM (a name or a comment):
// plain ASCII, the common case, is checked a word at a time and copied as it
// is; anything else goes through the check above. Returns the length of `s`
// when it was copied as it is, else npos.
template <class Sink>
size_t append_safe(const char* s, Sink& out) {
  const std::string_view whole(s);
  if (is_plain_ascii(whole.data(), whole.size())) {
    out.append(whole);
    return whole.size();
  }
  append_safe(whole, out);
  return std::string_view::npos;
}

template <class Sink>
void write_cdata(std::string_view raw, Sink& out) {
  std::string safe = text::to_xml_safe(raw);
  std::string_view s = safe;
  out.append("<![CDATA[");
  // "]]>" cannot stand inside a section: split it across two.
  size_t at;
  while ((at = s.find("]]>")) != std::string_view::npos) {
    out.append(s.substr(0, at + 2));
    out.append("]]><![CDATA[");
    s.remove_prefix(at + 2);
  }
  out.append(s);
  out.append("]]>");
}

// An element or document whose children are being written: the element's
// name (null for a document, which has no end tag), and the name's length
// when it was copied as it is in the start tag (copied again without a scan
// in the end tag), else npos.
struct OpenNode {
  pugi::xml_node node;
  const char* name;
  size_t plain_name;
};

// Writes the start tag of an element and its attributes; "/>" ends it when it
// has no children. Returns what append_safe returned for the name.
template <class Sink>
size_t write_start_tag(pugi::xml_node element, const char* name, bool has_children, Sink& out) {
  out.push_back('<');
  const size_t plain_name = append_safe(name, out);
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    out.push_back(' ');
    append_safe(a.name(), out);
    out.append("=\"");
    text::append_xml_escaped(a.value(), true, out);
    out.push_back('"');
  }
  out.append(has_children ? ">" : "/>");
  return plain_name;
}

template <class Sink>
void write_end_tag(const OpenNode& open, Sink& out) {
  if (!open.name) return;
  out.append("</");
  if (open.plain_name != std::string_view::npos) {
    out.append(std::string_view(open.name, open.plain_name));
  } else {
    append_safe(open.name, out);
  }
  out.push_back('>');
}

// Writes a node that has no children of its own to write.
template <class Sink>
void write_leaf(pugi::xml_node node, pugi::xml_node_type type, Sink& out) {
  switch (type) {
    case pugi::node_pcdata: text::append_xml_escaped(node.value(), false, out); return;
    case pugi::node_cdata: write_cdata(node.value(), out); return;
    case pugi::node_comment:
      out.append("<!--");
      append_safe(node.value(), out);
      out.append("-->");
      return;
    case pugi::node_pi:
      out.append("<?");
      append_safe(node.name(), out);
      if (*node.value()) {
        out.push_back(' ');
        append_safe(node.value(), out);
      }
      out.append("?>");
      return;
    default: return;  // declarations and document types are not kept
  }
}

// Writes `top` and its subtree in document order. The elements whose end tag
// is still to come are on `open`, the deepest last.
template <class Sink>
void write_staged(pugi::xml_node top, Sink& out) {
  std::vector<OpenNode> open;
  pugi::xml_node n = top;
  while (true) {
    bool entered = false;  // n's children come next, from `first`
    pugi::xml_node first;
    const pugi::xml_node_type type = n.type();
    if (type == pugi::node_element) {
      first = n.first_child();
      entered = bool(first);
      const char* name = n.name();
      const size_t plain_name = write_start_tag(n, name, entered, out);
      if (entered) open.push_back({n, name, plain_name});
    } else if (type == pugi::node_document) {
      out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
      open.push_back({n, nullptr, std::string_view::npos});
      first = n.first_child();
      entered = true;
    } else {
      write_leaf(n, type, out);
    }
    if (open.empty()) return;  // `top` was a node without children
    pugi::xml_node next = entered ? first : n.next_sibling();
    // Past the last child: close the open nodes until one has a next sibling.
    while (!next) {
      const OpenNode closed = open.back();
      open.pop_back();
      write_end_tag(closed, out);
      if (open.empty()) return;  // `top` is closed; its siblings are not ours
      next = closed.node.next_sibling();
    }
    n = next;
  }
}

// Writes `top` and its subtree into `sink`.
template <class Sink>
void write_tree(pugi::xml_node top, Sink& sink) {
  Staged<Sink> out(sink);
  write_staged(top, out);
  out.flush();
}

}  // namespace

std::string node_markup(const pugi::xml_node& node) {
  BlockSink out;
  write_tree(node, out);
  return out.take();
}

void write_node_markup(const pugi::xml_node& node, const MarkupPieces& write) {
  PieceSink out(write);
  write_tree(node, out);
  out.flush();
}

std::string attribute_markup(std::string_view name, std::string_view value) {
  std::string out;
  TextSink text{out};
  append_safe(name, text);
  text.append("=\"");
  text::append_xml_escaped(value, true, text);
  text.push_back('"');
  return out;
}

}  // namespace oxitems::xml_markup
