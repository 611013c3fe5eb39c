// The line template compiler and line parser over outside text: the first line of the
// input is the template, every further line is parsed by it into one reused record, as
// an import does; the whole input is also decoded as an imported file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/filter/frametext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    const std::string_view format = end == std::string_view::npos ? input : input.substr(0, end);
    FrameTextTemplate compiled;
    if (!compiled.Compile(format))
        compiled.Compile(kDefaultFrameTemplate);
    const std::string text = DecodeImportText(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));
    CDataNode record;
    for (std::string_view line : SplitFrameLines(text)) {
        record.Clear();
        if (ParseFrameLine(line, compiled, record))
            FormatFrameLine(record);
    }
    PreviewFrameText(text);
    return 0;
}
