// CParam: the one implementation of IParam. Settings, description and criteria trees
// are built from it; a parent owns its children and Release frees a whole subtree.
#pragma once

#include <string>
#include <vector>

#include "framework/interfaces.h"

class CParam : public IParam {
public:
    // A root or a child; has-value is set when the binding is complete. Nodes live on
    // the heap and are freed only through Release.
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

protected:
    // Frees this node only; the children go with Release.
    virtual ~CParam();

private:
    // Appends a node and gives it this node's span.
    void Adopt(IParam* node);

    std::vector<IParam*> m_children;
    std::string m_name;
    std::string m_text;
    ParamValue m_value;
    const NameEntry* m_options;
    bool m_hasValue;
    bool m_visible = true;
    bool m_expanded = false;
    int32_t m_spanOffset = 0;
    int32_t m_spanLength = 0;
};
