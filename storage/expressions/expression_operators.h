// The operators of the expression language: which operand types each
// accepts, the type of its result, and how its value is computed from the
// values of its operands (NULL rules, locale string comparison, numeric
// promotion, date and time arithmetic, BCD arithmetic through currency
// values, LIKE matching). Operands and results are expression nodes.
#pragma once

#include <cstdint>
#include <string_view>

#include "storage/expressions/exp_token.h"

namespace storage {

bool IsIntegerType(uint8_t type);
bool IsNumericType(uint8_t type);
bool IsStringOrMemo(uint8_t type, uint8_t subType);

bool OperandTypesMatch(uint8_t op, uint8_t leftType, uint8_t leftSubType, uint8_t rightType, uint8_t rightSubType);
bool UnaryOperandTypeAllowed(uint8_t op, uint8_t operandType);
uint8_t UnaryResultType(uint8_t op, uint8_t operandType);
uint8_t UnaryResultSubtype(uint8_t op, uint8_t operandType, uint8_t operandSubType);
// 0 when the pair has no result type.
uint8_t BinaryResultType(uint8_t op, uint8_t leftType, uint8_t rightType);
uint8_t BinaryResultSubtype(uint8_t op, uint8_t leftType, uint8_t leftSubType, uint8_t rightSubType,
                            uint8_t rightType);
// Types the result node (whose Code is the operator) from its operands and
// sizes its value buffer.
void SetBinaryResult(TExpToken& result, const TExpToken& left, const TExpToken& right);
bool CastTypeAllowed(uint8_t targetType, uint8_t sourceType);

void EvaluateUnaryOperator(uint8_t op, const TExpToken& operand, TExpToken& result);
// Writes the result's value and null flag. A float or currency result out
// of its range raises platform::EOverflow or platform::EInvalidOp.
void EvaluateBinaryOperator(uint8_t op, const TExpToken& left, const TExpToken& right, TExpToken& result,
                            uint16_t languageId, uint16_t sortId);
void EvaluatePartialCompare(uint8_t op, int32_t partialLength, bool ignoreCase, uint16_t languageId,
                            uint16_t sortId, const TExpToken& left, const TExpToken& right, TExpToken& result);
// '%' any run of characters, '_' one character; no escape character.
bool MatchLike(uint16_t languageId, uint16_t sortId, const char* value, const char* pattern);
bool MatchLike(uint16_t languageId, uint16_t sortId, std::string_view value, std::string_view pattern);
// A non-empty text whose only wildcards are one or two at its end.
bool IsPrefixPattern(uint16_t languageId, uint16_t sortId, const char* text, char wildcard);
// Converts a folded constant to the target's type into output (at least 34
// bytes); pairs without a rule leave output unchanged.
void CoerceConstantValue(const TExpToken& constant, const TExpToken& target, uint8_t* output);

}  // namespace storage
