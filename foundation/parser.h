// The tag template expander. A tag is the text between two delimiters "___":
// a plain tag is a variable ("___provider___"), a tag starting with "!" calls a
// function ("___!isempty(x)___"), and a tag starting with "%" controls output:
// "%if:<function>" keeps what follows when the function gives "1",
// "%ifnot:<function>" when it gives "0", and "%end..." closes the block.
// Blocks inside a dropped block are skipped as a whole, each with its own end.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "platform/datetime.h"

// A date-time answered by a variable handler; written in the date and time
// format of the program's (German) locale.
struct TTagDateTime {
  TDateTime Value;
};

// The value a variable handler answers with.
using TTagValue = std::variant<std::string, int64_t, double, bool, TTagDateTime>;

class PAR_TTagParser;

// Answers a variable: True when it knows the name (which arrives lower-cased).
using TGetVariableEvent = std::function<bool(const std::string& Name, TTagValue& Value)>;
// Runs the function FunctionName (lower-cased) with its argument text.
using TTagFunctionEvent =
    std::function<void(PAR_TTagParser* Sender, const std::string& FunctionName, std::string& Result,
                       const std::string& Arguments)>;

class PAR_TTagParser {
 public:
  PAR_TTagParser();
  virtual ~PAR_TTagParser() = default;
  PAR_TTagParser(const PAR_TTagParser&) = delete;
  PAR_TTagParser& operator=(const PAR_TTagParser&) = delete;

  // None at creation.
  TGetVariableEvent OnGetVariable;
  // The parser's own CallFunction at creation.
  TTagFunctionEvent OnFunction;
  std::string Delimiter = "___";
  char ControlChar = '%';
  char FunctionChar = '!';

  // Positions index the template being expanded (0-based; its length is "at
  // end").
  // The text from Position up to the next delimiter (exclusive); Position
  // moves to that delimiter, or to the end when there is none.
  virtual void ReadText(size_t& Position, std::string& Text);
  // False when no delimiter stands at Position. Otherwise Position moves past
  // it; False when no closing delimiter follows, else Tag is the text up to
  // the closing delimiter and Position moves past that.
  virtual bool ReadTag(size_t& Position, std::string& Tag);
  // The built-in functions: "isempty" gives "1" when the variable named by
  // Arguments is empty after trimming, else "0"; any other name gives "".
  virtual void CallFunction(PAR_TTagParser* Sender, const std::string& Name, std::string& Result,
                            const std::string& Arguments);
  // The variable's value as text; empty without a handler or when the handler
  // does not know it.
  virtual std::string GetVariable(const std::string& Name);

  // A function tag ("!name(arguments)") run through OnFunction.
  std::string CallTagFunction(const std::string& Tag);
  // Expands Text in place.
  void ParseTemplate(std::string& Text);

 protected:
  // The template that ReadText and ReadTag read.
  std::string Source;

 private:
  void Condition(std::string Tag, bool& Output);
};

// Text written the way the program writes a variable value.
std::string TagValueToText(const TTagValue& Value);
