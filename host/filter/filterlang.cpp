/*
 * Parses and evaluates filter expressions against records, using the parameter trees of the
 * protocol's filters as the source of names. CollectFilters builds the filter list, Check
 * validates text against the names in the trees without a record, and Evaluate computes a value
 * for one record. Parsing is recursive descent, from ParseLogical through ParseComparison to
 * ParsePrimary, with one token of lookahead in m_token scanned from m_cursor by NextToken. Fail
 * stores a message in m_error and returns false, which unwinds every caller. A list-valued
 * parameter compares true if any element satisfies the relation.
 */
#include "host/filter/filterlang.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/filter/filtertexts.h"
#include "host/params/paramconv.h"

// Old entries are released first. Kinds are requested from 0 upward until the first null, so a gap
// in the kinds ends the list. Each entry then holds both the filter and the tree from its
// CreateParam.
void CollectFilters(IProtocol* protocol, FilterList& list)
{
    ReleaseFilters(list);
    if (protocol == nullptr)
        return;
    for (int32_t kind = 0;; ++kind) {
        IFilter* filter = protocol->CreateFilter(kind);
        if (filter == nullptr)
            break;
        list.push_back({filter, filter->CreateParam()});
    }
}

// The tree may be null and is released only when present. The list is empty afterwards.
void ReleaseFilters(FilterList& list)
{
    for (FilterEntry& entry : list) {
        if (entry.tree != nullptr)
            entry.tree->Release();
        entry.filter->Release();
    }
    list.clear();
}

// The name is a dotted path that starts with this node's own name: "a.b.c" matches node "a", then
// a child "b", then that child's child "c". Depth-first order means the first match wins. A
// leading dot is compared as part of the head, and a trailing dot leaves an empty rest that no
// child matches.
IParam* FindParamNode(IParam* node, std::string_view name)
{
    if (node == nullptr || name.empty())
        return nullptr;
    const size_t dot = name.find('.');
    const bool hasRest = dot != std::string_view::npos && dot > 0;
    const std::string_view head = hasRest ? name.substr(0, dot) : name;
    const char* own = node->GetName();
    if (own == nullptr || head != own)
        return nullptr;
    if (!hasRest)
        return node;
    const std::string_view rest = name.substr(dot + 1);
    const int32_t count = node->GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        if (IParam* found = FindParamNode(node->GetChild(i), rest))
            return found;
    }
    return nullptr;
}

// A tag above kTagList stores the parameter's target address in the variant's bits, with the tag
// as its type, for Compare to read back. The variant holds that address, not the list itself. A
// node without a value yields an empty Variant and still returns true.
bool FindParamValue(IParam* node, std::string_view name, Variant& out)
{
    IParam* found = FindParamNode(node, name);
    if (found == nullptr)
        return false;
    const ParamValue* value = found->GetValueRef();
    if (value == nullptr)
        out = Variant();
    else if (value->m_tag > kTagList)
        out = Variant::Raw(uint16_t(value->m_tag), uint64_t(reinterpret_cast<uintptr_t>(value->m_target)));
    else
        out = ToVariant(*value);
    return true;
}

// Only filters whose Extract returns nonzero for the record are searched. The first such tree that
// has the name supplies the value.
bool ResolveFilterName(const FilterList& filters, std::string_view name, CDataNode& record, Variant& out)
{
    for (const FilterEntry& entry : filters) {
        if (entry.filter->Extract(&record) == 0)
            continue;
        if (FindParamValue(entry.tree, name, out))
            return true;
    }
    return false;
}

// The record is copied into m_record because ResolveFilterName needs a mutable record. Empty text
// leaves the result an empty Variant.
Variant FilterContext::Evaluate(const std::string& text, const CDataNode& record)
{
    m_record = record;
    m_text = text;
    m_checkOnly = false;
    Variant result;
    Run(result);
    return result;
}

// Returns null for valid text, otherwise the message. Empty text is refused here, although Run
// accepts it. After a successful parse, a leftover token or non-space text is a syntax error;
// "(a==1))" fails on the second ")".
const char* FilterContext::Check(const std::string& text, const FilterList& filters)
{
    FilterContext context(&filters);
    context.m_text = text;
    context.m_checkOnly = true;
    Variant result;
    if (text.empty())
        return FilterText::kEmpty;
    if (context.Run(result) &&
        (!context.m_token.empty() || text.find_first_not_of(' ', context.m_cursor) != std::string::npos))
        context.Fail(FilterText::kSyntax);
    return context.m_error;
}

bool FilterContext::Run(Variant& result)
{
    // All parse state is reset, so a context can run repeatedly.
    m_cursor = 0;
    m_token.clear();
    m_error = nullptr;
    if (m_text.empty())
        return true;
    return NextToken() && ParseLogical(result);
}

bool FilterContext::Fail(const char* error)
{
    m_error = error;
    return false;
}

// Operator and parenthesis characters end a pending word without being consumed, so "a==1" scans
// as "a", "==", "1". A single '=', '!', '&' or '|' is a syntax error and moves the cursor to the
// end. A quote takes everything up to the next quote, appended to any word already started. A
// space ends a word. A control byte or a byte outside printable ASCII is dropped and ends the
// token; if no word was started, the returned token is empty.
bool FilterContext::NextToken()
{
    m_token.clear();
    const size_t size = m_text.size();
    while (m_cursor < size && m_text[m_cursor] == ' ')
        ++m_cursor;
    while (m_cursor < size) {
        const char c = m_text[m_cursor];
        switch (c) {
        case '=':
        case '!':
            if (!m_token.empty())
                return true;
            if (m_cursor + 1 >= size || m_text[m_cursor + 1] != '=') {
                m_cursor = size;
                return Fail(FilterText::kSyntax);
            }
            m_token.assign(m_text, m_cursor, 2);
            m_cursor += 2;
            return true;
        case '<':
        case '>':
            if (!m_token.empty())
                return true;
            m_token += c;
            ++m_cursor;
            if (m_cursor < size && m_text[m_cursor] == '=') {
                m_token += '=';
                ++m_cursor;
            }
            return true;
        case '&':
        case '|':
            if (!m_token.empty())
                return true;
            if (m_cursor + 1 >= size || m_text[m_cursor + 1] != c) {
                m_cursor = size;
                return Fail(FilterText::kSyntax);
            }
            m_token.assign(m_text, m_cursor, 2);
            m_cursor += 2;
            return true;
        case '(':
        case ')':
            if (!m_token.empty())
                return true;
            m_token += c;
            ++m_cursor;
            return true;
        case '\'': {
            const size_t close = m_text.find('\'', m_cursor + 1);
            if (close == std::string::npos) {
                m_cursor = size;
                return Fail(FilterText::kMissingQuote);
            }
            m_token.append(m_text, m_cursor, close + 1 - m_cursor);
            m_cursor = close + 1;
            return true;
        }
        case ' ':
            ++m_cursor;
            return true;
        default:
            ++m_cursor;
            if (c < 0x21 || c > 0x7E)
                return true;
            m_token += c;
            break;
        }
    }
    return true;
}

// Tokens are compared whole, so ">=" maps to kGe and never to kGt.
FilterContext::Op FilterContext::OperatorOf(const std::string& token)
{
    static const struct {
        const char* text;
        Op op;
    } kOperators[] = {{"==", kEq}, {"!=", kNe}, {">", kGt}, {"<", kLt}, {">=", kGe},
                      {"<=", kLe}, {"&&", kAnd}, {"||", kOr}};
    for (const auto& entry : kOperators) {
        if (token == entry.text)
            return entry.op;
    }
    return kNone;
}

// Takes at most one && or || at this level. Both have equal standing, so "a==1 && b==2 && c==3"
// leaves the second "&&" unconsumed; a chain needs parentheses.
bool FilterContext::ParseLogical(Variant& value)
{
    if (!ParseComparison(value))
        return false;
    const Op op = OperatorOf(m_token);
    if (op != kAnd && op != kOr)
        return true;
    Variant right;
    if (!NextToken() || !ParseComparison(right))
        return false;
    // Check mode computes no values. A false placeholder stands in so that no conversion is
    // attempted.
    if (m_checkOnly) {
        value = Variant::FromBool(false);
        return true;
    }
    bool a = false;
    bool b = false;
    // Both sides must convert to bool, otherwise the result is a conversion error.
    if (value.ToBool(a) != VarResult::Ok || right.ToBool(b) != VarResult::Ok)
        return Fail(FilterText::kConversion);
    value = Variant::FromBool(op == kAnd ? a && b : a || b);
    return true;
}

// Takes at most one comparison operator. && and || are left in m_token for ParseLogical.
bool FilterContext::ParseComparison(Variant& value)
{
    if (!ParsePrimary(value))
        return false;
    const Op op = OperatorOf(m_token);
    if (op == kNone || op == kAnd || op == kOr)
        return true;
    Variant right;
    if (!NextToken() || !ParsePrimary(right))
        return false;
    if (m_checkOnly) {
        value = Variant::FromBool(false);
        return true;
    }
    return Compare(value, right, op);
}

bool FilterContext::ParsePrimary(Variant& value)
{
    if (m_token == "(") {
        if (!NextToken() || !ParseLogical(value))
            return false;
        if (m_token != ")")
            return Fail(FilterText::kMissingParen);
        return NextToken();
    }
    if (m_token.empty())
        return Fail(FilterText::kEmpty);
    // Only bare digits form a number, so "-5" and "1.5" are looked up as names. Values beyond
    // INT32_MAX clamp: "3000000000" becomes 2147483647.
    if (m_token.find_first_not_of("0123456789") == std::string::npos) {
        errno = 0;
        const long long number = std::strtoll(m_token.c_str(), nullptr, 10);
        value = Variant::FromI4(errno == ERANGE || number > INT32_MAX ? INT32_MAX : int32_t(number));
        return NextToken();
    }
    if (m_token[0] == '\'') {
        // Drops the enclosing quotes, so '' gives empty text.
        if (m_token.size() < 2)
            return Fail(FilterText::kBadString);
        value = Variant::FromText(m_token.substr(1, m_token.size() - 2));
        return NextToken();
    }
    bool found = false;
    if (m_checkOnly) {
        for (const FilterEntry& entry : *m_filters)
            found = found || FindParamNode(entry.tree, m_token) != nullptr;
        value = Variant();
    } else {
        found = ResolveFilterName(*m_filters, m_token, m_record, value);
    }
    if (!found)
        return Fail(FilterText::kUnknownName);
    return NextToken();
}

namespace {

// Whether the relation holds between two values of one order.
template <typename T>
bool Holds(const T& a, const T& b, int op)
{
    switch (op) {
    case 1: return a == b;
    case 2: return !(a == b);
    case 3: return a > b;
    case 4: return a < b;
    case 5: return a >= b;
    case 6: return a <= b;
    default: return false;
    }
}

// The list element is the left operand: for {3, 7} with > and 5, the result is true because 7 > 5.
template <typename T>
bool AnyHolds(const std::vector<T>& list, const T& value, int op)
{
    for (const T& element : list) {
        if (Holds(element, value, op))
            return true;
    }
    return false;
}

} // namespace

// The left operand's type decides the comparison, and the right side is converted to it. An empty
// left compares as 0 against 0, so == holds and < does not. A list tag other than the dword and
// double lists gives false.
bool FilterContext::Compare(Variant& left, Variant& right, Op op)
{
    static_assert(kEq == 1 && kNe == 2 && kGt == 3 && kLt == 4 && kGe == 5 && kLe == 6);
    const uint16_t type = left.GetType();
    if (type > kTagList) {
        const void* list = reinterpret_cast<const void*>(uintptr_t(left.GetBits()));
        left = Variant();
        bool outcome = false;
        if (type == kTagDwordList) {
            uint32_t r = 0;
            if (right.ToUInt32(r) != VarResult::Ok)
                return Fail(FilterText::kConversion);
            outcome = AnyHolds(*static_cast<const std::vector<uint32_t>*>(list), r, op);
        } else if (type == kTagDoubleList) {
            double r = 0;
            if (right.ToDouble(r) != VarResult::Ok)
                return Fail(FilterText::kConversion);
            outcome = AnyHolds(*static_cast<const std::vector<double>*>(list), r, op);
        }
        left = Variant::FromBool(outcome);
        return true;
    }
    // When the types differ, the right value goes through ChangeType, and a failed conversion is
    // reported as a conversion error.
    if (right.GetType() != type && right.ChangeType(type) != VarResult::Ok)
        return Fail(FilterText::kConversion);
    bool outcome = false;
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        outcome = Holds(0, 0, op);
        break;
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_BOOL:
    case VT_ERROR:
    case VT_CY:
        outcome = Holds(left.GetInt(), right.GetInt(), op);
        break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        outcome = Holds(left.GetUInt(), right.GetUInt(), op);
        break;
    case VT_R4:
        // Both sides are narrowed to float before comparing, so a double on the right is compared
        // at float precision.
        outcome = Holds(float(left.GetDouble()), float(right.GetDouble()), op);
        break;
    case VT_R8:
    case VT_DATE:
    case VT_DECIMAL:
        outcome = Holds(left.GetDouble(), right.GetDouble(), op);
        break;
    case VT_BSTR:
        outcome = Holds(left.GetText(), right.GetText(), op);
        break;
    default:
        return Fail(FilterText::kConversion);
    }
    left = Variant::FromBool(outcome);
    return true;
}
