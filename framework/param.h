// CParam: the one implementation of IParam. Settings, description and criteria trees
// are built from it; a parent owns its children and Release frees a whole subtree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/interfaces.h"

class CParam : public IParam {
public:
    // A root; has-value is set when the binding is complete. Nodes are freed only
    // through Release.
    explicit CParam(const char* name, const ParamValue& value = ParamValue(), const NameEntry* options = nullptr);
    explicit CParam(const std::string& name, const ParamValue& value = ParamValue(),
                    const NameEntry* options = nullptr);
    CParam(const CParam&) = delete;
    CParam& operator=(const CParam&) = delete;

    void Release() override;
    const char* GetName() override;
    IParam* SetName(const char* name) override;
    ParamValue* GetValueRef() override;
    void GetSpan(int32_t* offset, int32_t* length) override;
    IParam* SetSpan(int32_t* position, int32_t length) override;
    // Formats the whole result, however long.
    IParam* SetText(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* GetText() override;
    const NameEntry* GetOptions() override;
    IParam* AddChild(const char* name, const ParamValue& value, const NameEntry* options) override;
    IParam* AddChild(const char* name, const ParamValue& value) override;
    IParam* AddGroup(const char* name) override;
    bool AttachChild(IParam* node) override;
    bool DetachChild(IParam* node, int32_t depth) override;
    IParam* GetChild(int32_t index) override;
    int32_t GetChildCount() override;
    bool HasValue() override;
    IParam* SetHasValue(bool hasValue) override;
    IParam* SetVisible(bool visible) override;
    bool IsVisible() override;
    IParam* SetExpanded(bool expanded) override;
    bool IsExpanded() override;

    // Every value of this subtree bound to storage outside it is copied into the tree's
    // own storage and bound there, so the tree outlives what it was built over (a frame's
    // description, whose frame is gone when the tree is read). Values that are not plain
    // numbers lose their binding.
    void KeepValues();

protected:
    // Frees this node only; the children go with Release.
    virtual ~CParam();

private:
    class CArena;

    // A child placed in the tree's storage.
    CParam(CArena* arena, const char* name, const ParamValue& value, const NameEntry* options);
    // Appends a node and gives it this node's span.
    void Adopt(IParam* node);
    // Puts text into the node's own slot, reused when long enough.
    void StoreText(const char* text, size_t length, char*& slot, uint32_t& capacity);

    // Every node of a tree, its names, texts and child lists live in blocks of the tree's
    // storage, which goes when its last node is freed; a detached node keeps it alive.
    // The nodes of one tree, detached ones included, are changed and released by one
    // thread at a time.
    CArena* m_arena;
    IParam** m_children = nullptr;
    uint32_t m_childCount = 0;
    uint32_t m_childCapacity = 0;
    char* m_name = nullptr;
    char* m_text = nullptr;
    uint32_t m_nameCapacity = 0;
    uint32_t m_textCapacity = 0;
    ParamValue m_value;
    const NameEntry* m_options;
    int32_t m_spanOffset = 0;
    int32_t m_spanLength = 0;
    bool m_hasValue;
    bool m_visible = true;
    bool m_expanded = false;
    bool m_pooled = false;  // placed in the arena rather than allocated with new
};
