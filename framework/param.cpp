#include "framework/param.h"

#include "Tool/Buffer/textformat.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// The storage of one tree: blocks taken from the heap and handed out front to back, never
// given back one by one. The first block also holds the arena itself. A node holds the
// arena from its construction to its destruction; the last one to go frees every block.
class CParam::CArena {
public:
    static CArena* Create()
    {
        void* first = ::operator new(kBlock);
        return new (first) CArena(static_cast<char*>(first), kBlock);
    }

    void Hold() { ++m_nodes; }

    void Drop()
    {
        if (--m_nodes != 0)
            return;
        Block* block = m_blocks;
        char* first = m_first;
        this->~CArena();
        while (block != nullptr) {
            Block* next = block->m_next;
            ::operator delete(block);
            block = next;
        }
        ::operator delete(first);
    }

    // size bytes aligned to align (a power of two no larger than the block alignment).
    void* Allocate(size_t size, size_t align)
    {
        char* start = AlignUp(m_cursor, align);
        if (start > m_end || size_t(m_end - start) < size)
            return AllocateSlow(size);
        m_cursor = start + size;
        return start;
    }

    // The free bytes at the end of the current block: text is formatted straight into
    // them and taken with Commit once its length is known.
    char* GetTail(size_t* room) const
    {
        *room = size_t(m_end - m_cursor);
        return m_cursor;
    }
    void Commit(size_t size) { m_cursor += size; }

private:
    struct Block {
        Block* m_next;
    };

    // Blocks of one size: the unused end of the last block is what a tree wastes.
    static constexpr size_t kBlock = 8192;
    static constexpr size_t kBlockAlign = alignof(std::max_align_t);

    CArena(char* first, size_t size)
        : m_first(first), m_cursor(first + RoundUp(sizeof(CArena))), m_end(first + size)
    {
    }
    ~CArena() = default;

    static size_t RoundUp(size_t size) { return (size + kBlockAlign - 1) & ~(kBlockAlign - 1); }
    static char* AlignUp(char* p, size_t align)
    {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + align - 1) & ~uintptr_t(align - 1));
    }

    // A new block for what does not fit; something larger than a quarter of a block gets
    // a block of its own and the current one stays in use.
    void* AllocateSlow(size_t size)
    {
        const size_t header = RoundUp(sizeof(Block));
        if (size > kBlock / 4)
            return NewBlock(header + size) + header;
        char* block = NewBlock(kBlock);
        m_cursor = block + header + size;
        m_end = block + kBlock;
        return block + header;
    }

    char* NewBlock(size_t size)
    {
        auto* block = static_cast<Block*>(::operator new(size));
        block->m_next = m_blocks;
        m_blocks = block;
        return reinterpret_cast<char*>(block);
    }

    char* m_first;
    char* m_cursor;
    char* m_end;
    Block* m_blocks = nullptr;  // every block but the first
    uint32_t m_nodes = 0;
};

CParam::CParam(const char* name, const ParamValue& value, const NameEntry* options)
    : m_arena(CArena::Create()), m_value(value), m_options(options), m_hasValue(value.IsComplete())
{
    m_arena->Hold();
    SetName(name);
}

CParam::CParam(const std::string& name, const ParamValue& value, const NameEntry* options)
    : CParam(name.c_str(), value, options)
{
}

CParam::CParam(CArena* arena, const char* name, const ParamValue& value, const NameEntry* options)
    : m_arena(arena), m_value(value), m_options(options), m_hasValue(value.IsComplete()), m_pooled(true)
{
    m_arena->Hold();
    if (name != nullptr)
        SetName(name);
    else
        m_visible = false;
}

CParam::~CParam()
{
    if (!m_pooled)
        m_arena->Drop();
}

void CParam::Release()
{
    for (uint32_t i = 0; i < m_childCount; ++i)
        m_children[i]->Release();
    m_childCount = 0;
    if (m_pooled) {
        CArena* arena = m_arena;
        this->~CParam();
        arena->Drop();
    } else {
        delete this;
    }
}

void CParam::StoreText(const char* text, size_t length, char*& slot, uint32_t& capacity)
{
    if (slot == nullptr || length >= capacity) {
        slot = static_cast<char*>(m_arena->Allocate(length + 1, 1));
        capacity = uint32_t(length + 1);
    }
    std::memmove(slot, text, length);
    slot[length] = '\0';
}

const char* CParam::GetName()
{
    return m_name != nullptr ? m_name : "";
}

IParam* CParam::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (*name == '\0' && m_name == nullptr)
        return this;
    StoreText(name, std::strlen(name), m_name, m_nameCapacity);
    return this;
}

ParamValue* CParam::GetValueRef()
{
    return &m_value;
}

void CParam::KeepValues()
{
    if (m_value.IsComplete()) {
        if (m_value.m_tag < kTagString && m_value.m_size > 0) {
            void* copy = m_arena->Allocate(size_t(m_value.m_size), alignof(std::max_align_t));
            std::memcpy(copy, m_value.m_target, size_t(m_value.m_size));
            m_value.m_target = copy;
        } else {
            m_value = ParamValue();
            m_hasValue = false;
        }
    }
    for (uint32_t i = 0; i < m_childCount; ++i) {
        if (auto* child = dynamic_cast<CParam*>(m_children[i]))
            child->KeepValues();
    }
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
        if (m_text != nullptr)
            m_text[0] = '\0';
        return this;
    }
    // Formatted into the free end of the tree's storage, which nothing refers to yet, so
    // the arguments may be this node's own text; what does not fit there is formatted
    // again into room of its exact size.
    size_t room = 0;
    char* out = m_arena->GetTail(&room);
    va_list args;
    va_start(args, format);
    va_list attempt;
    va_copy(attempt, args);
    int length = FormatPlain(out, room, format, attempt);
    va_end(attempt);
    bool taken = false;
    if (length < 0) {
        va_copy(attempt, args);
        length = std::vsnprintf(out, room, format, attempt);
        va_end(attempt);
        if (length >= 0 && size_t(length) >= room) {
            out = static_cast<char*>(m_arena->Allocate(size_t(length) + 1, 1));
            std::vsnprintf(out, size_t(length) + 1, format, args);
            taken = true;
        }
    }
    va_end(args);
    if (length < 0) {
        if (m_text != nullptr)
            m_text[0] = '\0';
    } else if (m_text != nullptr && uint32_t(length) < m_textCapacity) {
        std::memcpy(m_text, out, size_t(length) + 1);
    } else {
        if (!taken)
            m_arena->Commit(size_t(length) + 1);
        m_text = out;
        m_textCapacity = uint32_t(length) + 1;
    }
    return this;
}

const char* CParam::GetText()
{
    return m_text != nullptr ? m_text : "";
}

const NameEntry* CParam::GetOptions()
{
    return m_options;
}

IParam* CParam::AddChild(const char* name, const ParamValue& value, const NameEntry* options)
{
    void* place = m_arena->Allocate(sizeof(CParam), alignof(CParam));
    auto* child = new (place) CParam(m_arena, name, value, options);
    try {
        Adopt(child);
    } catch (...) {
        child->Release();
        throw;
    }
    return child;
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
    if (std::find(m_children, m_children + m_childCount, node) != m_children + m_childCount)
        return false;
    Adopt(node);
    return true;
}

void CParam::Adopt(IParam* node)
{
    if (m_childCount == m_childCapacity) {
        // The old list stays in the storage unused: at most as much as the new one.
        const uint32_t capacity = m_childCapacity == 0 ? 4 : m_childCapacity * 2;
        auto* children = static_cast<IParam**>(m_arena->Allocate(sizeof(IParam*) * capacity, alignof(IParam*)));
        std::copy(m_children, m_children + m_childCount, children);
        m_children = children;
        m_childCapacity = capacity;
    }
    int32_t cursor = m_spanOffset;
    node->SetSpan(&cursor, m_spanLength);
    m_children[m_childCount++] = node;
}

bool CParam::DetachChild(IParam* node, int32_t depth)
{
    IParam** const end = m_children + m_childCount;
    IParam** const found = std::find(m_children, end, node);
    if (found != end) {
        std::copy(found + 1, end, found);
        --m_childCount;
        return true;
    }
    if (depth == 0)
        return false;
    // A negative depth searches the whole subtree.
    const int32_t next = depth > 0 ? depth - 1 : depth;
    for (uint32_t i = 0; i < m_childCount; ++i) {
        if (m_children[i]->DetachChild(node, next))
            return true;
    }
    return false;
}

IParam* CParam::GetChild(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_childCount)
        return nullptr;
    return m_children[index];
}

int32_t CParam::GetChildCount()
{
    return int32_t(m_childCount);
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
