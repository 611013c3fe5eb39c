// The frame filter language: an expression such as "101asdu.type == 100 && 101asdu.cause
// == 6" over the criteria trees of the loaded plug-in's filters, evaluated for one frame
// record at a time into a Variant. Names are dotted paths into a criteria tree; before a
// name is read, the filters decode the frame (IFilter::Extract) in list order until one
// whose tree holds the name accepts it.
//
// Grammar (recursive descent, one token of look-ahead, no precedence):
//   logical    := comparison [("&&" | "||") comparison]
//   comparison := primary [("==" | "!=" | ">" | "<" | ">=" | "<=") primary]
//   primary    := "(" logical ")" | digits | 'text' | name
// Only one "&&" or "||" per logical; longer chains need parentheses. Blanks (0x20) separate
// tokens; any byte outside printable ASCII ends a token outside quotes and is dropped.
//
// Evaluate never fails: an error ends the evaluation and the result holds the value
// stored last. Check tells, without a frame, whether an expression is well formed.
//
// Threads: a context is used by one thread at a time; its filter list is guarded by the
// owner (the live filter's lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tool/Buffer/datanode.h"
#include "framework/interfaces.h"
#include "framework/variant.h"

struct FilterEntry {
    IFilter* filter = nullptr;
    IParam* tree = nullptr;
};

using FilterList = std::vector<FilterEntry>;

// Releases the list, then asks the protocol for filters of kind 0, 1, ... until it gives
// none, each with its criteria tree. Without a protocol the list stays empty.
void CollectFilters(IProtocol* protocol, FilterList& list);
// Releases every tree, then its filter, and empties the list.
void ReleaseFilters(FilterList& list);

// The node of the tree under a dotted name whose head is the tree's root name; null when
// the tree does not hold the name.
IParam* FindParamNode(IParam* node, std::string_view name);
// The value bound to the named node: a list binding as a Variant whose type is the tag
// and whose bits are the list's address, any other binding converted to a Variant.
bool FindParamValue(IParam* node, std::string_view name, Variant& out);
// The value of the name for the frame, from the first filter that accepts the frame and
// whose tree holds the name.
bool ResolveFilterName(const FilterList& filters, std::string_view name, CDataNode& record, Variant& out);

class FilterContext {
public:
    explicit FilterContext(const FilterList* filters) : m_filters(filters) {}

    Variant Evaluate(const std::string& text, const CDataNode& record);
    // The error that ended the last evaluation; null when it ran to its end.
    const char* GetError() const { return m_error; }

    // Null when the expression is well formed: not empty, every token valid, the grammar
    // held, nothing after the logical, every name in some criteria tree. Otherwise the
    // language's error text. Reads no bound value.
    static const char* Check(const std::string& text, const FilterList& filters);

private:
    enum Op : uint8_t { kNone, kEq, kNe, kGt, kLt, kGe, kLe, kAnd, kOr };

    bool Run(Variant& result);
    bool NextToken();
    bool ParseLogical(Variant& value);
    bool ParseComparison(Variant& value);
    bool ParsePrimary(Variant& value);
    bool Compare(Variant& left, Variant& right, Op op);
    bool Fail(const char* error);
    static Op OperatorOf(const std::string& token);

    const FilterList* m_filters;
    bool m_checkOnly = false;
    CDataNode m_record;
    std::string m_text;
    size_t m_cursor = 0;
    std::string m_token;
    const char* m_error = nullptr;
};
