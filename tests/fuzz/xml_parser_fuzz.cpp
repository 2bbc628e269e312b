// Parses arbitrary text as a server reply and walks the tree as the reply's
// evaluation does. A parse error or a conversion error is the documented
// outcome; anything else (a crash, a read past the text) is a finding.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cxml_interface.h"
#include "foundation/xml_errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that the sanitizer sees any read past the text.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TxmlElement> root;
  try {
    root = ParseXml(text);
  } catch (const ExmlError&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (!root) return 0;
  std::vector<TErrorHandler> errors;
  CollectXmlErrors(root->FindChild("error"), errors);
  CollectXmlErrors(root.get(), errors);
  try {
    if (TxmlElement* id = root->ChildByPath("output/produkt_id")) id->AsString();
    for (const char* sel : {"item:2", ":1", "Output/:2"}) root->ChildByPath(sel);
  } catch (const std::out_of_range&) {
  } catch (const std::invalid_argument&) {
  }
  std::string xml = root->GetXml();
  if (root->Count() >= 2) {
    try {
      root->Items(0)->CompareChild(root->Items(1), ":1", true);
    } catch (const std::exception&) {
    }
  }
  // What the tree writes is read again (it may well not parse).
  try {
    ParseXml(xml);
  } catch (const std::exception&) {
  }
  return 0;
}
