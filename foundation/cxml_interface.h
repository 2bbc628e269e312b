// The reader of the provider's XML dialect: elements with text, nested
// elements, attributes in double quotes, the attributes "type" and "scope"
// with a meaning of their own; declarations and comments are skipped. No
// entities, namespaces or character sets are decoded.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cxml_element.h"

// A text that is no document of the dialect ("Xml Child expected", "End of
// Child a expected, but end of b appears.", "Unknown scope: x", ...). Typed
// text that does not convert raises the conversion error (std::invalid_argument).
class ExmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TxmlParser {
 public:
  // Deeper nesting than this is refused, so that a hostile reply cannot
  // exhaust the stack.
  static constexpr int MaxDepth = 256;

  explicit TxmlParser(const std::string& text);
  // The root element, or null for an empty text.
  std::unique_ptr<TxmlElement> Parse();

 private:
  enum TokenKind {
    tkText = 0,
    tkStartTag = 1,
    tkEndTag = 2,
    tkEmptyTag = 3,
    tkDeclaration = 4,
    tkEnd = 5
  };
  struct Token {
    TokenKind kind = tkEnd;
    std::string text;  // the text, or the tag's name
  };

  Token NextToken();
  void ReadAttributes(TxmlElement& element, int& textType);
  void ReadElement(TxmlElement& element, int depth);

  std::string text_;
  size_t pos_ = 0;
  // The attribute tokens of the last start or empty-element tag.
  std::vector<std::string> attributes_;
};

// The root of the document in text (the caller owns it), or null for an empty
// text. Raises ExmlError or the conversion error.
std::unique_ptr<TxmlElement> ParseXml(const std::string& text);
