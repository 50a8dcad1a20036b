// Splits an expression into tokens. Internal to the evaluator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doc/value.hpp"
#include "result/error.hpp"

namespace nv::jmespath {

enum class Tok : uint8_t {
  Eof,
  UnquotedIdentifier,
  QuotedIdentifier,
  Number,
  Literal,  // `json` and 'raw string'; the value is in Token::value
  Dot,
  Star,
  Flatten,  // []
  Filter,   // [?
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  LParen,
  RParen,
  Comma,
  Colon,
  Pipe,
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Current,  // @
  ExprRef,  // &
};

struct Token {
  Tok kind = Tok::Eof;
  uint32_t pos = 0;
  std::string text;  // identifiers: the decoded name; others: the token as written
  int64_t number = 0;
  doc::Value value;
};

/// The tokens of `expression`, ending with one Eof token.
Result<std::vector<Token>> Lex(std::string_view expression);

/// "syntax error at position N: detail".
std::unexpected<Error> SyntaxError(size_t pos, std::string_view detail);

/// How a token reads in messages: "']'", "identifier foo", "end of expression".
std::string Describe(const Token& token);

}  // namespace nv::jmespath
