/*
 * Builds the three ASDU length settings, each bound to its AsduLengths field and offered a fixed
 * list of choices.
 */
#include "zel101/asdu/lengthparams.h"

#include "zel101/asdu/texts.h"

namespace Zel101 {

namespace {

// Lengths 1 to 3 for the information object address; the {0, nullptr} entry ends the list.
const NameEntry kOneToThreeOctets[] = {
    {1, Text::kOneOctet}, {2, Text::kTwoOctets}, {3, Text::kThreeOctets}, {0, nullptr}};

}  // namespace

const NameEntry kOneOrTwoOctets[] = {{1, Text::kOneOctet}, {2, Text::kTwoOctets}, {0, nullptr}};

void AddAsduLengthParams(IParam* group, AsduLengths& lengths)
{
    group->AddChild(Text::kCommonAddressLength, ParamValue::FromInt(lengths.m_commonAddressLength), kOneOrTwoOctets);
    group->AddChild(Text::kCauseLength, ParamValue::FromInt(lengths.m_causeLength), kOneOrTwoOctets);
    group->AddChild(Text::kInfoAddressLength, ParamValue::FromInt(lengths.m_infoAddressLength), kOneToThreeOctets);
}

}  // namespace Zel101
