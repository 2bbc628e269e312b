// The element tree of the small XML dialect of the provider's servers: every
// element has a name, a value as text, a type ("string", "integer", "number",
// "date", "boolean"), a scope, its children (attributes are children of their
// own kind) and a content template in which each "%s" stands for the next
// child that is not an attribute.
//
// Conversion errors (a value that is no integer, number or date) are raised as
// std::invalid_argument, a child index outside the list as std::out_of_range.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/datetime.h"

enum TxmlElementType : uint8_t {
  xetUnknown = 0,
  xetNone = 1,  // no value; a container
  xetString = 2,
  xetInteger = 3,
  xetNumber = 4,
  xetDate = 5,
  xetBoolean = 6,
  xetAttribute = 7,
};

enum TxmlScope : uint8_t { xsPublic = 0, xsPrivate = 1, xsProtected = 2 };

// "unknown", "" (none), "string", "integer", "number", "date", "boolean".
std::string XmlTypeName(TxmlElementType t);

// "yyyy-mm-dd hh:nn:ss", or month/day/year optionally followed by a blank and
// "hh:nn:ss". ok false and 0 for any other text; a date that does not exist
// (30 February) raises the conversion error.
TDateTime ParseXmlDate(const std::string& text, bool& ok);
std::string FormatXmlDate(TDateTime value);

// Integers and numbers as the element writes and reads them: decimal integers;
// numbers in the locale's float text (its decimal separator).
int32_t XmlStrToInt(const std::string& text);
std::string XmlFloatToStr(double value);
double XmlStrToFloat(const std::string& text);

class TxmlElement {
 public:
  virtual ~TxmlElement();
  TxmlElement(const TxmlElement&) = delete;
  TxmlElement& operator=(const TxmlElement&) = delete;

  static std::unique_ptr<TxmlElement> CreateNode(const std::string& name);
  static std::unique_ptr<TxmlElement> CreateString(const std::string& name,
                                                   const std::string& value, bool isAttribute);
  static std::unique_ptr<TxmlElement> CreateDate(const std::string& name, TDateTime value,
                                                 bool isAttribute);
  static std::unique_ptr<TxmlElement> CreateFloat(const std::string& name, double value,
                                                  bool isAttribute);
  static std::unique_ptr<TxmlElement> CreateInteger(const std::string& name, int32_t value,
                                                    bool isAttribute);
  static std::unique_ptr<TxmlElement> CreateBoolean(const std::string& name, bool value,
                                                    bool isAttribute);

  std::string Value;
  std::string Content;
  std::string Name;
  TxmlScope Scope = xsPublic;
  TxmlElementType ElementType = xetNone;
  TxmlElement* Parent = nullptr;

  // Each setter sets Value and ElementType, then Content := Value.
  void SetString(const std::string& value);
  void SetInteger(int32_t value);
  void SetFloat(double value);
  virtual void SetDate(TDateTime value);
  void SetBoolean(bool value);

  const std::string& AsString() const { return Value; }
  int32_t AsInteger() const;
  double AsFloat() const;
  // False for the empty value and for a value starting with "N" or "n".
  bool AsBoolean() const;
  // 0 when the value has neither date form.
  virtual TDateTime AsDate() const;

  virtual bool IsEmpty() const { return Value.empty(); }
  // Value and Content empty; the type stays.
  virtual void Clear();

  int Count() const { return static_cast<int>(children_.size()); }
  // 0-based, as the list's items.
  TxmlElement* Items(int i) const { return children_.at(static_cast<size_t>(i)).get(); }

  // Takes the child, sets its Parent and appends " %s " to Content.
  TxmlElement* AddChild(std::unique_ptr<TxmlElement> child);
  // 1-based.
  TxmlElement* GetChild(int i) const;
  // "name", "name:n" (the n-th child of that name) or ":n" (the n-th child),
  // names without regard to case; null when there is none.
  TxmlElement* FindChild(const std::string& selector) const;
  // Selectors separated by "/"; null as soon as a step finds nothing.
  TxmlElement* ChildByPath(const std::string& path) const;
  // The value of the attribute child of that name; empty when there is none.
  std::string GetAttribute(const std::string& name) const;
  // Frees the child; nothing when it is not a child of this element.
  void DeleteChild(TxmlElement* child);
  // The parent's DeleteChild(this): this element is freed.
  void RemoveFromParent();
  // -1, 0 or 1 from the typed values of the two elements' children for Path.
  virtual int CompareChild(const TxmlElement* other, const std::string& path, bool ascending) const;

  std::string GetContent() const;
  std::string GetXml() const;

 protected:
  TxmlElement() = default;

 private:
  std::vector<std::unique_ptr<TxmlElement>> children_;
};
