// The coded error elements of a server reply: every element with a non-empty
// "code" attribute, with the content texts of its "option" children.
#pragma once
#include <string>
#include <vector>

class TxmlElement;

class TErrorHandler {
 public:
  std::string Name;
  std::string Code;
  std::vector<std::string> Options;
};

// Appends a handler for element when it has a "code" attribute, then for each
// of its children in order (parents before their children).
void CollectXmlErrors(const TxmlElement* element, std::vector<TErrorHandler>& list);
