#include "framework/param.h"

#include <algorithm>
#include <cstdarg>
#include <memory>

#include "Tool/Buffer/sharedbuf.h"

namespace {

struct ReleaseParam {
    void operator()(IParam* node) const { node->Release(); }
};

} // namespace

CParam::CParam(const std::string& name, const ParamValue& value, const NameEntry* options)
    : m_name(name), m_value(value), m_options(options), m_hasValue(value.IsComplete())
{
}

CParam::~CParam() = default;

void CParam::Release()
{
    for (IParam* child : m_children)
        child->Release();
    m_children.clear();
    delete this;
}

const char* CParam::GetName()
{
    return m_name.c_str();
}

IParam* CParam::SetName(const char* name)
{
    m_name = name != nullptr ? name : "";
    return this;
}

ParamValue* CParam::GetValueRef()
{
    return &m_value;
}

void CParam::GetSpan(int32_t* offset, int32_t* length)
{
    if (offset != nullptr)
        *offset = m_spanOffset;
    if (length != nullptr)
        *length = m_spanLength;
}

IParam* CParam::SetSpan(int32_t* position, int32_t length)
{
    m_spanOffset = *position;
    m_spanLength = length;
    *position += length;
    return this;
}

IParam* CParam::SetText(const char* format, ...)
{
    if (format == nullptr) {
        m_text.clear();
        return this;
    }
    va_list args;
    va_start(args, format);
    m_text = FormatStringV(format, args);
    va_end(args);
    return this;
}

const char* CParam::GetText()
{
    return m_text.c_str();
}

const NameEntry* CParam::GetOptions()
{
    return m_options;
}

IParam* CParam::AddChild(const char* name, const ParamValue& value, const NameEntry* options)
{
    std::unique_ptr<CParam, ReleaseParam> child(new CParam(name != nullptr ? name : "", value, options));
    if (name == nullptr)
        child->SetVisible(false);
    Adopt(child.get());
    return child.release();
}

IParam* CParam::AddChild(const char* name, const ParamValue& value)
{
    return AddChild(name, value, nullptr);
}

IParam* CParam::AddGroup(const char* name)
{
    return AddChild(name, ParamValue(), nullptr);
}

bool CParam::AttachChild(IParam* node)
{
    // A node cannot be its own child: the tree would free it twice.
    if (node == nullptr || node == this)
        return false;
    if (std::find(m_children.begin(), m_children.end(), node) != m_children.end())
        return false;
    Adopt(node);
    return true;
}

void CParam::Adopt(IParam* node)
{
    int32_t cursor = m_spanOffset;
    node->SetSpan(&cursor, m_spanLength);
    m_children.push_back(node);
}

bool CParam::DetachChild(IParam* node, int32_t depth)
{
    const auto found = std::find(m_children.begin(), m_children.end(), node);
    if (found != m_children.end()) {
        m_children.erase(found);
        return true;
    }
    if (depth == 0)
        return false;
    // A negative depth searches the whole subtree.
    const int32_t next = depth > 0 ? depth - 1 : depth;
    for (IParam* child : m_children) {
        if (child->DetachChild(node, next))
            return true;
    }
    return false;
}

IParam* CParam::GetChild(int32_t index)
{
    if (index < 0 || size_t(index) >= m_children.size())
        return nullptr;
    return m_children[size_t(index)];
}

int32_t CParam::GetChildCount()
{
    return int32_t(m_children.size());
}

bool CParam::HasValue()
{
    return m_hasValue;
}

IParam* CParam::SetHasValue(bool hasValue)
{
    m_hasValue = hasValue;
    return this;
}

IParam* CParam::SetVisible(bool visible)
{
    m_visible = visible;
    return this;
}

bool CParam::IsVisible()
{
    return m_visible;
}

IParam* CParam::SetExpanded(bool expanded)
{
    m_expanded = expanded;
    return this;
}

bool CParam::IsExpanded()
{
    return m_expanded;
}
