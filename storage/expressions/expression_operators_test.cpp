/*
 * Checks the expression operators by value: small helpers build constant operand nodes, run one
 * operator and turn the result into text that each test compares with an expected string. Most
 * tests are tables of operands and expected text, so a new rule is usually one more row. The text
 * shows type as well as value, as in "3.5f" for a float, "-2L" for a largeint and "NULL:7" for a
 * NULL float, so a wrong result type fails too. The type rules used when binding are checked apart
 * from evaluation, by calling the predicates with bare type and subtype codes.
 */
#include "storage/expressions/expression_operators.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/math_error.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/expression_printer_testing.h"
#include "storage/expressions/field_types.h"

namespace storage {
namespace {

// Operand values, built as constant nodes.
struct V {
  V() = default;
  V(uint8_t type, uint8_t subType, int32_t size, uint8_t scale = 0)
      : Type(type), SubType(subType), Size(size), Scale(scale) {}
  uint8_t Type = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Scale = 0;
  bool Null = false;
  // May hold fewer bytes than Size; a NULL value has none, and Node() then copies nothing.
  std::vector<uint8_t> Bytes;

  // Builds a fresh node on each call, so one V can serve several evaluations without sharing a
  // value buffer.
  TExpNode Node() const {
    TExpNode node = NewExpressionNode();
    node->Kind = kConstantNode;
    node->DataType = Type;
    node->SubType = SubType;
    node->Scale = Scale;
    node->ResizeValue(Size);
    // The untyped NULL has size 0, so the capacity is raised to at least one byte.
    node->SetValueCapacity(std::max<int32_t>(Size, 1));
    if (!Bytes.empty()) std::memcpy(node->Value.get(), Bytes.data(), Bytes.size());
    node->IsNull = Null;
    return node;
  }
};

// Copies the value's in-memory bytes as they are, so size must equal the size of the variable that
// bytes points to.
V Fixed(uint8_t type, int32_t size, const void* bytes) {
  V v{type, 0, size};
  v.Bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  return v;
}
// The first number in these calls is the field type code: 6 integer, 5 smallint, 12 word, 18
// largeint, 4 Boolean, 7 float. The second is the stored width in bytes.
V Int(int32_t x) { return Fixed(6, 4, &x); }
V Small(int16_t x) { return Fixed(5, 2, &x); }
V Word(uint16_t x) { return Fixed(12, 2, &x); }
V Large(int64_t x) { return Fixed(18, 8, &x); }
V Bool(uint16_t x) { return Fixed(4, 2, &x); }
V Float(double x) { return Fixed(7, 8, &x); }
// Money is stored like a float and differs in its subtype alone.
V Money(double x) {
  V v = Float(x);
  v.SubType = kSubtypeMoney;
  return v;
}
V Time(int32_t ms) { return Fixed(10, 4, &ms); }
V Date(int y, int m, int d) {
  int32_t day = platform::DayNumberOfDate(y, m, d);
  return Fixed(2, 4, &day);
}
// A timestamp is a double counting milliseconds: day number times 86400000 plus the time of day.
V Stamp(int y, int m, int d, int32_t ms) {
  double x = static_cast<double>(platform::DayNumberOfDate(y, m, d)) * 86400000.0 + ms;
  return Fixed(11, 8, &x);
}
// The currency argument carries four implied decimals, so Bcd(25000, 1) is 2.5 with one decimal
// place and Bcd(1, 4) is 0.0001.
V Bcd(TCurrency c, uint8_t scale) {
  platform::TBcd bcd;
  CurrencyToBcd(scale, bcd, c);
  V v{8, 0, 34, scale};
  v.Bytes.resize(34);
  bcd.EncodeTo(v.Bytes.data());
  return v;
}
// Size counts the terminating zero, so "ab" has size 3. An empty string is marked NULL, the same
// form the parser gives to ''.
V Str(const std::string& s) {
  V v{1, 0, static_cast<int32_t>(s.size() + 1)};
  v.Bytes.assign(s.begin(), s.end());
  v.Bytes.push_back(0);
  v.Null = s.empty();
  return v;
}
V Memo(const std::string& s) {
  V v = Str(s);
  v.Type = 3;
  v.SubType = kSubtypeMemo;
  return v;
}
V Null(uint8_t type, int32_t size) {
  V v{type, 0, size};
  v.Null = true;
  return v;
}
// Byte values have no terminator; Size is exactly the number of bytes.
V Bytes(const std::string& s) {
  V v{9, 0, static_cast<int32_t>(s.size())};
  v.Bytes.assign(s.begin(), s.end());
  return v;
}
const V kNull = Null(0, 0);  // the untyped NULL constant

// Runs one binary operator and returns the printed result. A math error becomes "raise: " plus its
// message, so a table row can expect a failure just as it expects a value.
std::string Binary(uint8_t op, const V& l, const V& r, uint16_t language = 0) {
  TExpNode left = l.Node(), right = r.Node();
  TExpNode result = NewExpressionNode();
  result->Kind = kConstantNode;
  result->Code = op;
  // Needs Code set beforehand, because the result type depends on the operator, and must run
  // before evaluation, because it also sizes the value buffer.
  SetBinaryResult(*result, *left, *right);
  try {
    EvaluateBinaryOperator(op, *left, *right, *result, language, 0);
  } catch (const platform::EMathError& error) {
    return std::string("raise: ") + error.what();
  }
  std::string printed = PrintExpression(result.get());
  // The marker lets a row tell a money result from a plain float: 1.5 money + 1 gives "2.5f$",
  // while 3 - 1 money gives "2f".
  if (result->SubType == kSubtypeMoney) printed += "$";
  return printed;
}

TEST(ExpressionOperators, ComparisonsAndTheirNullRules) {
  struct Case {
    const char* name;
    uint8_t op;
    V left, right;
    const char* expected;
  };
  // Two NULLs are equal, and one NULL makes = FALSE and <> TRUE. For ordering, a NULL string acts
  // as an empty one, so 'a' > NULL is TRUE, while a single NULL integer makes the comparison
  // FALSE. Booleans compare by truth, so 2 equals 1. Byte values compare over the left operand's
  // size, so "ab" equals "abc".
  const Case cases[] = {
      {"NULL = NULL", kOpEqual, Null(6, 4), Null(6, 4), "TRUE"},
      {"NULL <> NULL", kOpNotEqual, Null(6, 4), Null(6, 4), "FALSE"},
      {"5 = NULL", kOpEqual, Int(5), kNull, "FALSE"},
      {"5 <> NULL", kOpNotEqual, Int(5), kNull, "TRUE"},
      {"IS NULL on a NULL column", kOpEqual, Null(1, 5), kNull, "TRUE"},
      {"'a' > NULL", kOpGreater, Str("a"), kNull, "TRUE"},
      {"NULL string >= ''", kOpGreaterEqual, Null(1, 5), Str(""), "TRUE"},
      {"two NULL ints >=", kOpGreaterEqual, Null(6, 4), Null(6, 4), "TRUE"},
      {"two NULL ints >", kOpGreater, Null(6, 4), Null(6, 4), "FALSE"},
      {"one NULL int <", kOpLess, Null(6, 4), Int(3), "FALSE"},
      {"int > NULL constant", kOpGreater, Int(3), kNull, "FALSE"},
      {"'ab' = 'AB'", kOpEqual, Str("ab"), Str("AB"), "FALSE"},
      {"'ab' < 'b' bytes", kOpLess, Str("ab"), Str("b"), "TRUE"},
      {"memo = string", kOpEqual, Memo("x"), Str("x"), "TRUE"},
      {"word 65535 > smallint -1", kOpGreater, Word(65535), Small(-1), "TRUE"},
      {"largeint vs int", kOpLess, Large(-5000000000LL), Int(1), "TRUE"},
      {"float vs int", kOpEqual, Float(2.0), Int(2), "TRUE"},
      {"bcd 2.5 vs float 2.5", kOpEqual, Bcd(25000, 1), Float(2.5), "TRUE"},
      {"bcd 2.5 > int 2", kOpGreater, Bcd(25000, 1), Int(2), "TRUE"},
      {"int 3 > bcd 2.5", kOpGreater, Int(3), Bcd(25000, 1), "TRUE"},
      {"bcd vs bcd", kOpLessEqual, Bcd(10000, 2), Bcd(10001, 4), "TRUE"},
      {"date = midnight stamp", kOpEqual, Date(2004, 7, 9), Stamp(2004, 7, 9, 0), "TRUE"},
      {"date < later stamp", kOpLess, Date(2004, 7, 9), Stamp(2004, 7, 9, 1), "TRUE"},
      {"time >= time", kOpGreaterEqual, Time(10), Time(10), "TRUE"},
      {"booleans 2 and 1", kOpEqual, Bool(2), Bool(1), "TRUE"},
      {"booleans 0 and 1", kOpNotEqual, Bool(0), Bool(1), "TRUE"},
      {"bytes over the left size", kOpEqual, Bytes("ab"), Bytes("abc"), "TRUE"},
      {"bytes differ", kOpEqual, Bytes("ab"), Bytes("ax"), "FALSE"},
      {"AND", kOpAnd, Bool(1), Bool(0), "FALSE"},
      {"OR with a NULL Boolean", kOpOr, Null(4, 2), Bool(3), "TRUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Binary(c.op, c.left, c.right), c.expected);
  }
}

TEST(ExpressionOperators, ArithmeticOverEveryTypePair) {
  struct Case {
    const char* name;
    uint8_t op;
    V left, right;
    const char* expected;
  };
  // Integer arithmetic wraps, integer division gives a float, and division by zero gives NULL
  // instead of raising. BCD results round ties to even: 0.0001 / 2 is 0.00005 and prints 0.0000,
  // and 10 / 4 at scale 0 prints 2. The BCD overflow row multiplies 9e13 by 100; with four implied
  // decimals the product no longer fits 64 bits. Timestamp minus date counts whole days, but
  // timestamp minus timestamp counts milliseconds.
  const Case cases[] = {
      {"int overflow wraps", kOpAdd, Int(2147483647), Int(1), "-2147483648"},
      {"smallint + word", kOpAdd, Small(-1), Word(65535), "65534"},
      {"largeint wraps", kOpMultiply, Large(INT64_MAX), Int(2), "-2L"},
      {"int - largeint", kOpSubtract, Int(1), Large(3), "-2L"},
      {"7 / 2", kOpDivide, Int(7), Int(2), "3.5f"},
      {"7 / 0", kOpDivide, Int(7), Int(0), "NULL:7"},
      {"7.0 / 0.0", kOpDivide, Float(7), Float(0), "NULL:7"},
      {"bcd / zero bcd", kOpDivide, Bcd(10000, 2), Bcd(0, 2), "NULL:8"},
      {"int + NULL int", kOpAdd, Int(1), Null(6, 4), "NULL:6"},
      {"+ untyped NULL", kOpAdd, Int(1), kNull, "NULL"},
      {"float * int", kOpMultiply, Float(1.5), Int(3), "4.5f"},
      {"int - float", kOpSubtract, Int(1), Float(0.25), "0.75f"},
      {"float overflow", kOpMultiply, Float(1e308), Float(10), "raise: Floating point overflow"},
      {"bcd 1.50 * 3", kOpMultiply, Bcd(15000, 2), Int(3), "4.50bcd"},
      {"bcd * bcd", kOpMultiply, Bcd(15000, 2), Bcd(25000, 1), "3.75bcd"},
      {"10 / bcd 4.00", kOpDivide, Int(10), Bcd(40000, 2), "2.50bcd"},
      {"10 / bcd 4 scale 0", kOpDivide, Int(10), Bcd(40000, 0), "2bcd"},
      {"bcd / int rounds to even", kOpDivide, Bcd(1, 4), Int(2), "0.0000bcd"},
      {"bcd / bcd", kOpDivide, Bcd(10000, 4), Bcd(30000, 4), "0.3333bcd"},
      {"bcd + int", kOpAdd, Bcd(12345, 4), Int(1), "2.2345bcd"},
      {"int - bcd keeps the bcd scale", kOpSubtract, Int(1), Bcd(2500, 2), "0.75bcd"},
      {"bcd + float", kOpAdd, Bcd(15000, 2), Float(0.25), "1.75f"},
      {"float / bcd", kOpDivide, Float(3), Bcd(15000, 2), "2f"},
      {"bcd overflow", kOpMultiply, Bcd(900000000000000000LL, 0), Int(100), "raise: Floating point overflow"},
      {"money + int", kOpAdd, Money(1.5), Int(1), "2.5f$"},
      {"int + money", kOpAdd, Int(1), Money(1.5), "2.5f$"},
      {"money - money", kOpSubtract, Money(3), Money(1), "2f$"},
      {"int - money", kOpSubtract, Int(3), Money(1), "2f"},
      {"money / int", kOpDivide, Money(3), Int(2), "1.5f$"},
      {"date + 1", kOpAdd, Date(2004, 2, 28), Int(1), "date:731640"},
      {"1 + date", kOpAdd, Int(1), Date(2004, 2, 28), "date:731640"},
      {"date - date", kOpSubtract, Date(2004, 3, 1), Date(2004, 2, 28), "2"},
      {"date - largeint", kOpSubtract, Date(2004, 3, 1), Large(2), "date:731639"},
      {"time + 1 ms", kOpAdd, Time(1000), Int(1), "time:1001"},
      {"time - time", kOpSubtract, Time(1000), Time(1500), "-500"},
      {"time leaves the day", kOpSubtract, Time(0), Int(1), "time:-1"},
      {"stamp + 1 day", kOpAdd, Stamp(2004, 2, 28, 5000), Int(1), "ts:63213696005000"},
      {"stamp - date", kOpSubtract, Stamp(2004, 3, 1, 5000), Date(2004, 2, 28), "2"},
      {"stamp - time", kOpSubtract, Stamp(2004, 3, 1, 5000), Time(1000), "4000"},
      {"stamp - stamp", kOpSubtract, Stamp(2004, 3, 1, 5000), Stamp(2004, 3, 1, 1000), "4000f"},
      {"concatenation", kOpAdd, Str("ab"), Str("cd"), "'abcd'"},
      {"concatenation with NULL string", kOpAdd, Str("x"), Null(1, 5), "'x'"},
      {"memo concatenation", kOpAdd, Str("ab"), Memo("cd"), "'abcd'memo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Binary(c.op, c.left, c.right), c.expected);
  }
  // Ties the literal day numbers in the table to the calendar: 28 February 2004 plus one day is
  // the leap day, not 1 March.
  EXPECT_EQ(platform::DayNumberOfDate(2004, 2, 29), 731640);
}

TEST(ExpressionOperators, TypeRulesForTheBinder) {
  // Type 2 is a date and 11 a timestamp; they may be compared with each other.
  EXPECT_TRUE(OperandTypesMatch(kOpEqual, 2, 0, 11, 0));
  EXPECT_TRUE(OperandTypesMatch(kOpLess, 3, 22, 1, 0));
  // Within type 3 the subtype decides: 22 (memo) can be ordered against a string, 23 (blob)
  // cannot, though a blob may still be tested for equality with NULL.
  EXPECT_FALSE(OperandTypesMatch(kOpLess, 3, 23, 1, 0));
  EXPECT_TRUE(OperandTypesMatch(kOpEqual, 3, 23, 0, 0));
  EXPECT_FALSE(OperandTypesMatch(kOpEqual, 0, 0, 6, 0));  // NULL on the left
  // Booleans and, in the next check, bytes have no order, although the comparison table shows that
  // both accept equality.
  EXPECT_FALSE(OperandTypesMatch(kOpLess, 4, 0, 4, 0));
  EXPECT_FALSE(OperandTypesMatch(kOpGreater, 9, 0, 9, 0));
  EXPECT_FALSE(OperandTypesMatch(kOpEqual, 15, 0, 15, 0));
  EXPECT_TRUE(OperandTypesMatch(kOpAdd, 6, 0, 2, 0));
  // A date takes whole days from an integer but refuses a float, and a time can be subtracted from
  // a timestamp but not from a date.
  EXPECT_FALSE(OperandTypesMatch(kOpAdd, 2, 0, 7, 0));
  EXPECT_FALSE(OperandTypesMatch(kOpSubtract, 2, 0, 10, 0));
  EXPECT_TRUE(OperandTypesMatch(kOpSubtract, 11, 0, 10, 0));
  EXPECT_FALSE(OperandTypesMatch(kOpMultiply, 1, 0, 1, 0));
  EXPECT_TRUE(UnaryOperandTypeAllowed(kOpPlusSign, 12));
  // A word is unsigned, so it accepts a plus sign but no negation.
  EXPECT_FALSE(UnaryOperandTypeAllowed(kOpNegate, 12));
  EXPECT_FALSE(UnaryOperandTypeAllowed(kOpNot, 6));
  // Division leaves the integer types even when both operands are integers; BCD stays BCD unless
  // the other operand is a float.
  EXPECT_EQ(BinaryResultType(kOpDivide, 5, 18), 7);
  EXPECT_EQ(BinaryResultType(kOpDivide, 8, 6), 8);
  EXPECT_EQ(BinaryResultType(kOpAdd, 8, 7), 7);
  EXPECT_EQ(BinaryResultType(kOpAdd, 3, 1), 3);
  // 0 means no result type, which is why adding an untyped NULL prints as plain "NULL" in the
  // arithmetic table.
  EXPECT_EQ(BinaryResultType(kOpAdd, 6, 0), 0);
  // BCD converts to Boolean, yet float does not.
  EXPECT_TRUE(CastTypeAllowed(4, 8));
  EXPECT_FALSE(CastTypeAllowed(4, 7));
  EXPECT_FALSE(CastTypeAllowed(2, 10));
  EXPECT_TRUE(CastTypeAllowed(1, 3));
  EXPECT_FALSE(CastTypeAllowed(13, 1));
}

// Only the result type comes from the operator rules here; size and scale are copied from the
// operand, so a BCD result keeps its decimals.
std::string Unary(uint8_t op, const V& operand) {
  TExpNode node = operand.Node();
  TExpNode result = NewExpressionNode();
  result->Kind = kConstantNode;
  result->DataType = UnaryResultType(op, operand.Type);
  result->Size = node->Size;
  result->Scale = node->Scale;
  EvaluateUnaryOperator(op, *node, *result);
  return PrintExpression(result.get());
}

TEST(ExpressionOperators, UnaryOperators) {
  // NOT reads a NULL Boolean as false and so returns TRUE, not NULL.
  EXPECT_EQ(Unary(kOpNot, Null(4, 2)), "TRUE");
  EXPECT_EQ(Unary(kOpNot, Bool(2)), "FALSE");
  EXPECT_EQ(Unary(kOpIsNull, Null(4, 2)), "TRUE");
  EXPECT_EQ(Unary(kOpIsNotNull, Null(4, 2)), "FALSE");
  // The lowest integer has no positive counterpart, so negation wraps back to the same value.
  EXPECT_EQ(Unary(kOpNegate, Int(INT32_MIN)), "-2147483648");
  EXPECT_EQ(Unary(kOpNegate, Small(-32768)), "-32768s");
  EXPECT_EQ(Unary(kOpNegate, Float(1.5)), "-1.5f");
  // The operand is -1.2345 at scale 2, so two decimals remain after the sign changes.
  EXPECT_EQ(Unary(kOpNegate, Bcd(-12345, 2)), "1.23bcd");
  EXPECT_EQ(Unary(kOpNegate, Null(6, 4)), "NULL:6");
  EXPECT_EQ(Unary(kOpPlusSign, Word(7)), "7w");
}

TEST(ExpressionOperators, LikeAndPrefixPatterns) {
  struct Case {
    const char* value;
    const char* pattern;
    uint16_t language;
    bool matches;
  };
  // LIKE ignores case in these rows, unlike =. "abcbd" against "%b_" needs a second try: the first
  // b is followed by more than one character, so the match has to move on to the later b. An empty
  // pattern matches just an empty value.
  const Case cases[] = {
      {"ab", "A%", 0, true},      {"a", "a%%", 0, true},     {"a", "a%_", 0, false},  {"", "%", 0, true},
      {"abc", "%c", 0, true},     {"abc", "a_c", 0, true},   {"abc", "a_", 0, false}, {"abcbd", "%b_", 0, true},
      {"abc", "%b", 0, false},    {"xaab", "%ab", 0, true},  {"", "", 0, true},       {"a", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
    EXPECT_EQ(MatchLike(c.language, 0, c.value, c.pattern), c.matches);
  }
  // Up to two trailing wildcards still make a prefix pattern, and the prefix itself may be empty.
  for (const char* yes : {"abc*", "abc**", "*"}) EXPECT_TRUE(IsPrefixPattern(0, 0, yes, '*')) << yes;
  for (const char* no : {"a*c", "*abc", "abc***", "abc", ""}) EXPECT_FALSE(IsPrefixPattern(0, 0, no, '*')) << no;
}

TEST(ExpressionOperators, PartialCompare) {
  // Sets up a two-byte Boolean result by hand, as no SetBinaryResult call does it here.
  auto partial = [](uint8_t op, int32_t length, bool ignoreCase, const V& l, const V& r) {
    TExpNode left = l.Node(), right = r.Node(), result = NewExpressionNode();
    result->Kind = kConstantNode;
    result->DataType = 4;
    result->Size = 2;
    EvaluatePartialCompare(op, length, ignoreCase, 0, 0, *left, *right, *result);
    return PrintExpression(result.get());
  };
  EXPECT_EQ(partial(kOpEqual, 3, false, Str("Smith"), Str("Smi")), "TRUE");
  EXPECT_EQ(partial(kOpEqual, 3, false, Str("smith"), Str("Smi")), "FALSE");
  EXPECT_EQ(partial(kOpEqual, 3, true, Str("smith"), Str("Smi")), "TRUE");
  // Length 0 compares the whole strings, so "Smith" and "Smi" differ in the next check although
  // they agree over three characters.
  EXPECT_EQ(partial(kOpEqual, 0, true, Str("SMITH"), Str("smith")), "TRUE");
  EXPECT_EQ(partial(kOpEqual, 0, false, Str("Smith"), Str("Smi")), "FALSE");
  EXPECT_EQ(partial(kOpNotEqual, 3, false, Null(1, 6), Str("Smi")), "TRUE");
  // Operands that are not strings compare normally, whatever the partial length.
  EXPECT_EQ(partial(kOpEqual, 3, false, Int(4), Int(4)), "TRUE");
}

TEST(ExpressionOperators, ConstantCoercion) {
  // Coerces a constant to the target type and prints the converted bytes as a constant of that
  // type.
  auto coerce = [](const V& constant, uint8_t targetType, uint8_t scale) {
    TExpNode c = constant.Node(), target = NewExpressionNode();
    target->DataType = targetType;
    target->Scale = scale;
    target->Size = static_cast<int32_t>(FieldValueWidth(targetType, 0));
    uint8_t out[64] = {};
    CoerceConstantValue(*c, *target, out);
    std::memcpy(target->Value.get(), out, sizeof out);
    target->Kind = kConstantNode;
    return PrintExpression(target.get());
  };
  EXPECT_EQ(coerce(Int(5), 7, 0), "5f");
  EXPECT_EQ(coerce(Float(-2.7), 6, 0), "-2");
  // Narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(coerce(Int(70000), 5, 0), "4464s");
  // Conversion to an integer type cuts toward zero, so -2.7 becomes -2, as it does from a float.
  EXPECT_EQ(coerce(Bcd(-27000, 2), 18, 0), "-2L");
  EXPECT_EQ(coerce(Float(2.00005), 8, 4), "2.0000bcd");  // ties to even
  // The last millisecond of a day still gives that day: the time is dropped, not rounded up.
  EXPECT_EQ(coerce(Stamp(2004, 7, 9, 86399999), 2, 0), "date:" + std::to_string(platform::DayNumberOfDate(2004, 7, 9)));
  // The reverse direction gives midnight at the start of the date.
  EXPECT_EQ(coerce(Date(2004, 7, 9), 11, 0),
            "ts:" + std::to_string(static_cast<int64_t>(platform::DayNumberOfDate(2004, 7, 9)) * 86400000));
}

}  // namespace
}  // namespace storage
