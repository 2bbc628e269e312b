/*
 * Walks a server reply depth first and collects its coded error elements in one flat list.
 */
#include "foundation/xml_errors.h"

#include <strings.h>

#include "foundation/cxml_element.h"

void CollectXmlErrors(const TxmlElement* element, std::vector<TErrorHandler>& list) {
  if (!element) return;
  std::string code = element->GetAttribute("code");
  if (!code.empty()) {
    TErrorHandler h;
    h.Name = element->Name;
    h.Code = code;
    for (int i = 0; i < element->Count(); ++i) {
      const TxmlElement* c = element->Items(i);
      if (strcasecmp(c->Name.c_str(), "option") == 0) h.Options.push_back(c->GetContent());
    }
    list.push_back(std::move(h));
  }
  // Elements without a code are descended into as well, so errors nested below plain elements are
  // found.
  for (int i = 0; i < element->Count(); ++i) CollectXmlErrors(element->Items(i), list);
}
