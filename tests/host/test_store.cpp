// The record page store and its compound-file layer, checked against python3-olefile
// (which parses the page streams with struct on its own) and against files written by
// OLE::Storage_Lite.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/store/compoundfile.h"
#include "host/store/pagestore.h"
#include "host/store/recordtext.h"
#include "tests/common/testpath.h"
#include "tests/host/cfbimage.h"
#include "tests/host/storetest.h"

namespace {

using namespace storetest;

// Each test gets its own temporary folder through m_dir. The static helpers build records with
// MakeRecord and describe them in the same text form that ReadWithOlefile reports, so the store's
// own reading can be compared with olefile's line by line.
class StoreTest : public testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return m_dir.Path() + "/" + name; }

    // Appends records first .. first + n - 1 and checks where they went.
    static void AppendRecords(CPageStore& store, uint32_t first, uint32_t n, uint32_t length = 6)
    {
        // Records are numbered first through first + n - 1, so MakeRecord(i, length) gives the
        // same records that Expected builds for the same range.
        for (uint32_t i = first; i < first + n; ++i) {
            int page = -1;
            int index = -1;
            // An ASSERT failure here returns only from this helper, and the calling test carries
            // on.
            ASSERT_TRUE(store.Append(MakeRecord(i, length), &page, &index));
        }
    }

    // The records the store holds, described as the Python reader describes them.
    static std::vector<std::string> Described(CPageStore& store, int page)
    {
        std::vector<std::string> lines;
        CDataNode record;
        // Reading stops at the first index GetRecord refuses, so a page that fails partway yields
        // only the records before the failure.
        for (int i = 0; store.GetRecord(page, i, record); ++i)
            lines.push_back(Describe(record));
        return lines;
    }

    static std::vector<std::string> Expected(uint32_t first, uint32_t n, uint32_t length = 6)
    {
        std::vector<std::string> lines;
        for (uint32_t i = first; i < first + n; ++i)
            lines.push_back(Describe(MakeRecord(i, length)));
        return lines;
    }

    CTempDir m_dir;
};

// Opening a path that does not exist must create a compound file holding an empty PageStore
// storage. No Page stream appears until a page is written.
TEST_F(StoreTest, MissingPathCreatesAnEmptyRecordFileWithAnEmptyPageStore)
{
    const std::string path = PathOf("new.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        EXPECT_EQ(store.GetPageCount(), 0);
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    EXPECT_EQ(view.storages, "PageStore");
    EXPECT_EQ(view.streams, 0);
}

// 1000 records fill page 0, yet nothing is written and there are no streams. The 1001st record
// opens page 1 at index 0, and only then is Page-0 written with records 0 to 999.
TEST_F(StoreTest, ThousandthRecordStaysOnPageZeroAndTheNextWritesIt)
{
    const std::string path = PathOf("pages.data");
    CPageStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    AppendRecords(store, 0, 1000);
    EXPECT_EQ(store.GetPageCount(), 1);
    EXPECT_EQ(ReadWithOlefile(path).streams, 0);
    int page = -1;
    int index = -1;
    ASSERT_TRUE(store.Append(MakeRecord(1000), &page, &index));
    EXPECT_EQ(page, 1);
    EXPECT_EQ(index, 0);
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    EXPECT_EQ(view.streams, 1);
    EXPECT_EQ(view.records["Page-0"], Expected(0, 1000));
    EXPECT_EQ(Described(store, 0), Expected(0, 1000));
}

// Flush(false) writes the partly filled page without closing the store. Twenty records of 6 data
// bytes stay under 4096 bytes, the compound-file cutoff below which a stream is kept in the mini
// stream.
TEST_F(StoreTest, SmallPageBytesMatchTheLayoutAndReadBack)
{
    const std::string path = PathOf("small.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        AppendRecords(store, 0, 20);
        store.Flush(false);
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    EXPECT_LT(view.pageSizes["Page-0"], 4096u);
    EXPECT_EQ(view.records["Page-0"], Expected(0, 20));
    CPageStore reopened;
    ASSERT_TRUE(reopened.OpenReadOnly(path.c_str()));
    EXPECT_EQ(reopened.GetRecordCount(0), 20);
    EXPECT_EQ(Described(reopened, 0), Expected(0, 20));
}

// Each stored summary must read back as readBack. Each byte that is not part of a valid sequence
// becomes its own replacement character: one for the stray byte, two for each two-byte case and
// three for the three-byte case.
TEST_F(StoreTest, SummariesKeepEveryCharacterAndBadBytesBecomeReplacementCharacters)
{
    struct Case {
        std::string stored;
        std::string readBack;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"总召唤", "总召唤"},
        {"\xF0\x9F\x98\x80 \xF0\xA0\x80\x80", "\xF0\x9F\x98\x80 \xF0\xA0\x80\x80"}, // outside the BMP
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xE6\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // cut short
    };
    const std::string path = PathOf("texts.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        // With an empty summary, MakeRecord falls back to its own default text. The check below
        // expects that text as S followed by i % 3, so case 0 reads back as S0.
        for (size_t i = 0; i < cases.size(); ++i)
            ASSERT_TRUE(store.Append(MakeRecord(uint32_t(i), 2, cases[i].stored.empty() ? "" : cases[i].stored),
                                     nullptr, nullptr));
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    for (size_t i = 0; i < cases.size(); ++i) {
        CDataNode record;
        ASSERT_TRUE(store.GetRecord(0, int(i), record));
        const std::string expected = cases[i].stored.empty() ? "S" + std::to_string(i % 3) : cases[i].readBack;
        EXPECT_EQ(std::string(record.GetText().c_str()), expected) << i;
        const std::string expectedHex = Hex(reinterpret_cast<const uint8_t*>(expected.data()), expected.size());
        // Olefile describes a record with its summary in hex after the last space. That hex must
        // match the same expected bytes the store reads back.
        EXPECT_EQ(view.records["Page-0"][i].substr(view.records["Page-0"][i].rfind(' ') + 1), expectedHex) << i;
    }
}

// An empty summary still costs 2 bytes for its terminator, and the 41-byte total below counts
// them.
TEST_F(StoreTest, EmptySummaryIsStoredWithItsNulAndAStoredLengthZeroReadsBackEmpty)
{
    const std::string path = PathOf("empty.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        CDataNode record = MakeRecord(1);
        record.SetText(ShardBufNode(""));
        ASSERT_TRUE(store.Append(record, nullptr, nullptr));
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    // Header 12, time 8, length 4, NUL 2, direction 1, flags 4, data length 4, data 6.
    EXPECT_EQ(view.pageSizes["Page-0"], 41u);

    // A page written by hand with summary length 0.
    const std::string handMade = PathOf("zero.data");
    {
        // The page is written straight into a compound file, without CPageStore. The store must
        // then read a stored summary length of zero, which it does not write itself, as an empty
        // text without reporting a failure.
        CCompoundFile file;
        ASSERT_TRUE(file.Create(handMade));
        const uint32_t storage = file.CreateStorage(file.Root(), u"PageStore");
        std::string page("\x92\x8A\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00", 12);
        page += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x01\x05\x00\x00\x00\x01\x00\x00\x00\xAB", 22);
        ASSERT_TRUE(file.WriteStream(storage, u"Page-0", page));
    }
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(handMade.c_str()));
    CDataNode record;
    ASSERT_TRUE(store.GetRecord(0, 0, record));
    EXPECT_EQ(record.GetText().GetLength(), 0u);
    EXPECT_EQ(record.m_direction, 1);
    EXPECT_EQ(record.GetFlags(), 5);
    // A zero-length summary is valid input and not damage, so no failure may be pending.
    EXPECT_FALSE(store.TakeFailure());
}

// Flush(false) writes page 0 but leaves it open, so the next record lands on page 0 at index 10.
// After reopening, records 11 to 1010 fill page 0 up to 1000 (989 more), and the last 11 records,
// 1000 to 1010, go to page 1.
TEST_F(StoreTest, AppendAfterFlushOrReopenContinuesTheLastPageKeepingItsRecords)
{
    const std::string path = PathOf("append.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        AppendRecords(store, 0, 10);
        store.Flush(false);
        int page = -1;
        int index = -1;
        ASSERT_TRUE(store.Append(MakeRecord(10), &page, &index));
        EXPECT_EQ(page, 0);
        EXPECT_EQ(index, 10);
        store.Flush(false);
        EXPECT_EQ(ReadWithOlefile(path).records["Page-0"], Expected(0, 11));
    }
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        ASSERT_EQ(store.GetPageCount(), 1);
        AppendRecords(store, 11, 1000);
        EXPECT_EQ(store.GetPageCount(), 2);
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    EXPECT_EQ(view.records["Page-0"], Expected(0, 1000));
    EXPECT_EQ(view.records["Page-1"], Expected(1000, 11));
    CPageStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    // Reopening to write finds page 1 holding its 11 records, ready to be continued.
    EXPECT_EQ(store.GetRecordCount(1), 11);
}

// A page's span (its record count, first and last time) is right before the page is read,
// whether the file is opened only for reading or to be continued, and is right again once
// the page was read.
TEST_F(StoreTest, PageSpansAreRightOnEveryOpenBeforeAndAfterThePagesAreRead)
{
    // 2500 records split into pages of 1000, 1000 and 500, as the spans table lists.
    const std::string path = PathOf("spans.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        AppendRecords(store, 0, 2500);
    }
    struct Span {
        int count;
        uint32_t first;
        uint32_t last;
    };
    const std::vector<Span> spans = {{1000, 0, 999}, {1000, 1000, 1999}, {500, 2000, 2499}};
    // An ASSERT failure inside this lambda ends only the lambda, not the test.
    const auto check = [&](CPageStore& store) {
        for (size_t page = 0; page < spans.size(); ++page) {
            int count = -1;
            CTimeVal first{0, 0};
            CTimeVal last{0, 0};
            ASSERT_TRUE(store.GetPageSpan(int(page), count, first, last)) << page;
            EXPECT_EQ(count, spans[page].count) << page;
            EXPECT_EQ(first, MakeRecord(spans[page].first).GetTime()) << page;
            EXPECT_EQ(last, MakeRecord(spans[page].last).GetTime()) << page;
        }
    };
    // Both open modes are checked. GetRecordCount reads each page, so the second check covers the
    // spans after the pages were loaded.
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "opened for reading only" : "opened to be continued");
        CPageStore store;
        ASSERT_TRUE(readOnly ? store.OpenReadOnly(path.c_str()) : store.Open(path.c_str()));
        ASSERT_EQ(store.GetPageCount(), int(spans.size()));
        check(store);
        for (size_t page = 0; page < spans.size(); ++page)
            EXPECT_EQ(store.GetRecordCount(int(page)), spans[page].count) << page;
        check(store);
    }
}

// With three records on one page, any page other than 0 and any index outside 0 to 2 must be
// refused with -1 or false.
TEST_F(StoreTest, IndexesOutsideTheListGiveMinusOneOrFalse)
{
    CPageStore store;
    ASSERT_TRUE(store.Open(PathOf("range.data").c_str()));
    AppendRecords(store, 0, 3);
    CDataNode record;
    EXPECT_EQ(store.GetRecordCount(-1), -1);
    EXPECT_EQ(store.GetRecordCount(1), -1);
    EXPECT_FALSE(store.GetRecord(0, 3, record));
    EXPECT_FALSE(store.GetRecord(0, -1, record));
    EXPECT_FALSE(store.GetRecord(1, 0, record));
    EXPECT_TRUE(store.GetRecord(0, 2, record));
    // SavePage is called on page 5, which does not exist, and must simply return; nothing is
    // checked after it.
    store.SavePage(5);
}

// Flush(true) writes the 1500 records as Page-0 (1000) and Page-1 (500) and empties the page list.
// The next record is therefore page 0, index 0, of the list, while its stream is Page-2. Records
// 1500 to 1504 end up there, and reopening lists all three streams.
TEST_F(StoreTest, ReleaseRestartsThePageListWhileTheNumberingGoesOn)
{
    const std::string path = PathOf("release.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        AppendRecords(store, 0, 1500);
        store.Flush(true);
        EXPECT_EQ(store.GetPageCount(), 0);
        int page = -1;
        int index = -1;
        ASSERT_TRUE(store.Append(MakeRecord(1500), &page, &index));
        EXPECT_EQ(page, 0);
        EXPECT_EQ(index, 0);
        AppendRecords(store, 1501, 4);
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output;
    EXPECT_EQ(view.records["Page-0"], Expected(0, 1000));
    EXPECT_EQ(view.records["Page-1"], Expected(1000, 500));
    EXPECT_EQ(view.records["Page-2"], Expected(1500, 5));
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    ASSERT_EQ(store.GetPageCount(), 3);
    EXPECT_EQ(Described(store, 2), Expected(1500, 5));
}

// Flush(true) after every append gives each record its own page, so 3000 Page streams fill the
// compound file's directory. Olefile must walk that directory, and the store must list all 3000
// pages again.
TEST_F(StoreTest, ThreeThousandPagesFormATreeOlefileReadsAndTheStoreReopens)
{
    const std::string path = PathOf("many.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        for (uint32_t i = 0; i < 3000; ++i) {
            ASSERT_TRUE(store.Append(MakeRecord(i), nullptr, nullptr));
            store.Flush(true);
        }
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(view.streams, 3000);
    EXPECT_EQ(view.records["Page-2999"], Expected(2999, 1));
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    ASSERT_EQ(store.GetPageCount(), 3000);
    EXPECT_EQ(Described(store, 1234), Expected(1234, 1));
}

// 2200 records of 4000 data bytes push the file past 8 << 20 = 8388608 bytes, and page 2 holds
// records 2000 to 2199.
TEST_F(StoreTest, FileOverEightMegabytesReadsBackThroughOlefile)
{
    const std::string path = PathOf("large.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        AppendRecords(store, 0, 2200, 4000);
    }
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 8 << 20);
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(view.records["Page-2"], Expected(2000, 200, 4000));
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    EXPECT_EQ(Described(store, 1), Expected(1000, 1000, 4000));
}

TEST_F(StoreTest, ReadsRecordFilesWrittenByStorageLite)
{
    const std::string path = PathOf("lite.data");
    // The Perl script writes a two-page file with OLE::Storage_Lite. For record 199 of page 1 the
    // test expects seconds 1000000 + 1000 + 199, flags 199 % 3 = 1, and data byte 29 equal to 1 +
    // 199 + 29 = 229.
    ASSERT_EQ(std::system(("perl " + TestPathArg(CORVEXA_STORAGELITE_PL) + " '" + path + "'").c_str()), 0);
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    ASSERT_EQ(store.GetPageCount(), 2);
    ASSERT_EQ(store.GetRecordCount(0), 3);
    ASSERT_EQ(store.GetRecordCount(1), 200);
    CDataNode record;
    ASSERT_TRUE(store.GetRecord(1, 199, record));
    EXPECT_EQ(record.m_time.m_seconds, 1000000 + 1000 + 199);
    EXPECT_EQ(record.m_time.m_microseconds, 1990);
    EXPECT_EQ(std::string(record.GetText().c_str()), "帧199");
    EXPECT_EQ(record.m_direction, 1);
    EXPECT_EQ(record.GetFlags(), 199 % 3);
    ASSERT_EQ(record.GetLength(), 30u);
    EXPECT_EQ(record.GetData()[29], uint8_t(1 + 199 + 29));
    EXPECT_FALSE(store.TakeFailure());
}

TEST_F(StoreTest, FilesThatAreNotWellFormedRecordFilesAreRefused)
{
    // Each case starts from a good file of two pages and spoils it.
    const std::string good = PathOf("good.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(good.c_str()));
        AppendRecords(store, 0, 1200);
    }
    // The good file is read whole, and each spoiled variant below is a copy of it.
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* name;
        std::string content;
    };
    std::string badSignature = bytes;
    badSignature[0] = 'X';
    std::string badShift = bytes;
    // Offset 0x1E of the compound-file header holds the sector shift, and 10 is not a value the
    // format allows.
    badShift[0x1E] = 10;
    std::string hugeFat = bytes;
    // Byte 0x2F is the top byte of the FAT sector count at 0x2C, so the count claims far more FAT
    // sectors than the file holds.
    hugeFat[0x2F] = char(0x7F);
    std::string loopedDirectory = bytes;
    // The first-directory-sector field at 0x30 is pointed at a sector far beyond the end of the
    // file.
    loopedDirectory.replace(0x30, 4, std::string("\xFE\xFF\xFF\x7F", 4));
    const std::vector<Case> cases = {
        {"empty", ""},
        {"text", "this is not a record file"},
        {"header only", bytes.substr(0, 512)},
        {"bad signature", badSignature},
        {"bad sector shift", badShift},
        {"FAT larger than the file", hugeFat},
        {"directory beyond the file", loopedDirectory},
    };
    for (const Case& c : cases) {
        // The case's position in the vector gives each spoiled file its own name.
        const std::string path = PathOf(std::string("bad-") + std::to_string(&c - cases.data()) + ".data");
        std::ofstream(path, std::ios::binary) << c.content;
        CPageStore store;
        // A refused open must report its failure and leave no pages listed.
        EXPECT_FALSE(store.OpenReadOnly(path.c_str())) << c.name;
        EXPECT_TRUE(store.TakeFailure()) << c.name;
        EXPECT_EQ(store.GetPageCount(), 0) << c.name;
    }
}

TEST_F(StoreTest, MissingOrDamagedPagesAreCountedWhileThePagesAroundThemOpen)
{
    struct Page {
        uint32_t number;
        bool intact; // else its magic word is spoiled
    };
    struct Case {
        const char* name;
        bool pageStore;
        std::vector<Page> streams;
        bool opens;
        std::vector<uint32_t> listed; // page numbers our reader lists, in order
        uint64_t unreadable;
    };
    // Missing page numbers count as unreadable: Page-0 with Page-3 lists both pages and counts 1
    // and 2 as lost. A damaged page is skipped and counted, but when no page can be read the open
    // fails. One case writes its streams out of order, so the listing must follow page numbers
    // rather than directory order.
    const std::vector<Case> cases = {
        {"no PageStore", false, {}, false, {}, 0},
        {"Page-1 without Page-0", true, {{1, true}}, true, {1}, 1},
        {"Page-0 and Page-3", true, {{3, true}, {0, true}}, true, {0, 3}, 2},
        {"damaged header of Page-1", true, {{0, true}, {1, false}, {2, true}}, true, {0, 2}, 1},
        {"every page damaged", true, {{0, false}, {1, false}}, false, {}, 0},
    };
    // Page n holds records 10n to 10n + 2.
    const auto pageBytes = [](const Page& page) {
        std::vector<CDataNode> records;
        for (uint32_t k = 0; k < 3; ++k)
            records.push_back(MakeRecord(page.number * 10 + k));
        std::string bytes;
        CRecordPage::Encode(records, bytes);
        // Replacing the first byte spoils the page's magic word.
        if (!page.intact)
            bytes[0] = 'X';
        return bytes;
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(std::string("gap-") + std::to_string(&c - cases.data()) + ".data");
        {
            CCompoundFile file;
            ASSERT_TRUE(file.Create(path));
            // The no-PageStore case names its storage Other, so the file lacks the storage the
            // store looks for.
            const uint32_t storage = file.CreateStorage(file.Root(), c.pageStore ? u"PageStore" : u"Other");
            for (const Page& page : c.streams)
                ASSERT_TRUE(file.WriteStream(storage, CRecordPage::StreamName(page.number), pageBytes(page)));
        }
        CPageStore store;
        ASSERT_EQ(store.OpenReadOnly(path.c_str()), c.opens) << c.name;
        // Every case is damaged in some way, so a failure is reported whether or not the file
        // opens.
        EXPECT_TRUE(store.TakeFailure()) << c.name;
        if (!c.opens) {
            EXPECT_EQ(store.GetPageCount(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(store.GetPageCount(), int(c.listed.size())) << c.name;
        for (size_t i = 0; i < c.listed.size(); ++i)
            EXPECT_EQ(Described(store, int(i)), Expected(c.listed[i] * 10, 3)) << c.name << " page " << i;
        EXPECT_EQ(store.GetUnreadablePages(), c.unreadable) << c.name;
        // Closing releases the file so it can be opened again to write below.
        store.Close();

        // A run never writes into it.
        const std::string before = cfbimage::CFileImage(path).Bytes();
        // Opening a damaged file to write must fail and report LeftExisting, and the file's bytes
        // must be unchanged afterwards.
        EXPECT_FALSE(store.Open(path.c_str())) << c.name;
        EXPECT_TRUE(store.LeftExisting()) << c.name;
        store.Close();
        EXPECT_TRUE(cfbimage::CFileImage(path).Bytes() == before) << c.name;
    }
}

TEST_F(StoreTest, CutPageKeepsItsCompleteRecordsAndIsReported)
{
    const std::string path = PathOf("cut.data");
    {
        CCompoundFile file;
        ASSERT_TRUE(file.Create(path));
        std::string bytes;
        std::vector<CDataNode> records;
        for (uint32_t i = 0; i < 5; ++i)
            records.push_back(MakeRecord(i));
        CRecordPage::Encode(records, bytes);
        // With the count raised and the last 3 bytes cut, the fifth record is incomplete. The
        // reader must keep the first four records and report a failure.
        bytes[8] = 50; // claims 50 records
        bytes.resize(bytes.size() - 3);
        const uint32_t storage = file.CreateStorage(file.Root(), u"PageStore");
        ASSERT_TRUE(file.WriteStream(storage, u"Page-0", bytes));
    }
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    // Before the page is read, the cut is not yet known and nothing counts as unreadable.
    // GetRecordCount reads the page, and afterwards the page counts as one.
    EXPECT_EQ(store.GetUnreadablePages(), 0u);
    EXPECT_EQ(store.GetRecordCount(0), 4);
    EXPECT_TRUE(store.TakeFailure());
    EXPECT_EQ(Described(store, 0), Expected(0, 4));
    EXPECT_EQ(store.GetUnreadablePages(), 1u) << "a page not read whole";
}

TEST_F(StoreTest, CraftedOrDamagedFilesOpenWithWhatTheyHoldAndTellWhatTheyLost)
{
    using cfbimage::CFileImage;
    // Ten pages of one record each (three directory sectors), and a version-4 file.
    const std::string ten = PathOf("ten.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(ten.c_str()));
        // Flush(true) after each record puts records 0 to 9 into Page-0 to Page-9, one record
        // each.
        for (uint32_t i = 0; i < 10; ++i) {
            AppendRecords(store, i, 1);
            store.Flush(true);
        }
    }
    const std::string v4 = PathOf("v4.data");
    // The Python script writes a version-4 file of two pages, which is the base for the
    // wrapping-size case.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + TestPathArg(CORVEXA_CFBV4_PY) + " '" + v4 + "'").c_str()), 0);
    // pages is how many pages the spoiled file still lists, unreadable is the expected
    // GetUnreadablePages, and uncounted is the expected HasUncountedLoss. Directory names are
    // UTF-16, so in the name case + 2 * 5 is the sixth character of Page-9, its digit. That stream
    // no longer reads as a page, leaving 9 pages listed and an uncounted loss.
    struct Case {
        const char* name;
        const std::string& base;
        std::function<void(CFileImage&)> spoil;
        int pages; // listed: the first ones of the file
        uint64_t unreadable;
        bool uncounted;
    };
    const std::vector<Case> cases = {
        {"a size whose count of sectors wraps past 2^64", v4,
         [](CFileImage& image) {
             const size_t entry = image.FindEntry(u"Page-0");
             // Both halves of the 64-bit stream size are set to all ones; Page-0 stays listed but
             // counts as unreadable.
             image.Put32(entry + cfbimage::kEntryStreamSize, 0xFFFFFFFF);
             image.Put32(entry + cfbimage::kEntryStreamSize + 4, 0xFFFFFFFF);
         },
         1, 1, false},
        {"the last page's name damaged", ten,
         [](CFileImage& image) { image.Bytes()[image.FindEntry(u"Page-9") + 2 * 5] = 'r'; }, 9, 0, true},
        {"the directory's last sector overwritten", ten,
         [](CFileImage& image) {
             // Filling the last directory sector with 0xA5 destroys the entries it holds. The 6
             // pages before it are still listed, and the loss is uncounted.
             const size_t at = image.SectorOffset(image.DirectoryChain().back());
             image.Bytes().replace(at, image.SectorSize(), image.SectorSize(), char(0xA5));
         },
         6, 0, true},
        // As a writer killed while it added a directory sector leaves it.
        {"a directory chain past the listed FAT", ten,
         [](CFileImage& image) {
             // The last directory sector's FAT entry is pointed at sector FatCovers(), and the
             // file is cut just after that sector. All 10 pages must still be listed, with an
             // uncounted loss.
             const uint32_t past = image.FatCovers();
             image.Put32(image.FatEntryOffset(image.DirectoryChain().back()), past);
             image.Bytes().resize(image.SectorOffset(past + 1));
         },
         10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileImage image(c.base);
        c.spoil(image);
        const std::string path = PathOf("spoiled.data");
        image.Save(path);
        {
            CPageStore store;
            ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
            ASSERT_EQ(store.GetPageCount(), c.pages);
            for (int page = 0; page < c.pages; ++page) {
                // The ten-page base is recognised by address, and its page n holds record n. The
                // version-4 pages are only checked to hold some records.
                if (&c.base == &ten)
                    EXPECT_EQ(Described(store, page), Expected(uint32_t(page), 1));
                else
                    EXPECT_GT(store.GetRecordCount(page), 0);
            }
            EXPECT_EQ(store.GetUnreadablePages(), c.unreadable);
            EXPECT_EQ(store.HasUncountedLoss(), c.uncounted);
            EXPECT_TRUE(store.TakeFailure());
        }
        // A damaged file is left as it is.
        CPageStore writer;
        // A writer must refuse the damaged file and leave its bytes exactly as saved.
        EXPECT_FALSE(writer.Open(path.c_str()));
        EXPECT_TRUE(writer.LeftExisting());
        writer.Close();
        EXPECT_TRUE(CFileImage(path).Bytes() == image.Bytes());
    }
}

TEST_F(StoreTest, SecondHolderOfAnOpenRecordFileIsRefusedInThisAndAnotherProcess)
{
    const std::string path = PathOf("held.data");
    CPageStore first;
    ASSERT_TRUE(first.Open(path.c_str()));
    CPageStore second;
    // While first holds the file, a second store in the same process is refused in both modes.
    EXPECT_FALSE(second.Open(path.c_str()));
    EXPECT_TRUE(second.TakeFailure());
    EXPECT_FALSE(second.OpenReadOnly(path.c_str()));
    const pid_t child = fork();
    // The forked child tries a read-only open and exits with 0 only if it is refused, which the
    // parent then checks.
    if (child == 0) {
        CPageStore other;
        _exit(other.OpenReadOnly(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.Close();
    // Once first closes, the same second store can open the file.
    EXPECT_TRUE(second.Open(path.c_str()));
}

TEST_F(StoreTest, MissingFolderKeepsThePagesUntilARetryOpensTheFile)
{
    // The folder appears only later (a storage folder on a drive that comes back).
    const std::string folder = PathOf("later");
    const std::string path = folder + "/run.data";
    CPageStore store;
    // The first open fails because the folder does not exist, and it reports that. Records are
    // still accepted and kept in memory as pages.
    EXPECT_FALSE(store.Open(path.c_str()));
    EXPECT_TRUE(store.TakeFailure());
    AppendRecords(store, 0, 1500);
    EXPECT_FALSE(store.Open(path.c_str()));
    // The repeated failure is not reported a second time.
    EXPECT_FALSE(store.TakeFailure()) << "a failure is reported once";
    // 1500 records held in memory make two pages of 1000 and 500.
    EXPECT_EQ(store.GetPageCount(), 2);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Once the folder exists, the retry opens the file, and Flush writes both held pages.
    ASSERT_TRUE(store.Open(path.c_str()));
    EXPECT_EQ(store.GetPageCount(), 2);
    store.Flush(false);
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(view.records["Page-0"], Expected(0, 1000));
    EXPECT_EQ(view.records["Page-1"], Expected(1000, 500));
}

TEST_F(StoreTest, UnwrittenPagesPastTheirLimitRefuseFramesAndSaySoOnce)
{
    const std::string folder = PathOf("missing");
    CPageStore store;
    // While the file cannot be opened, 64 << 10 = 65536 bytes of unwritten pages are allowed. Past
    // that, Append returns false, so some but not all of the 5000 records are stored.
    store.SetUnwrittenLimit(64 << 10);
    EXPECT_FALSE(store.Open((folder + "/run.data").c_str()));
    uint32_t stored = 0;
    for (uint32_t i = 0; i < 5000; ++i)
        stored += store.Append(MakeRecord(i), nullptr, nullptr) ? 1 : 0;
    EXPECT_LT(stored, 5000u);
    EXPECT_GT(stored, 0u);
    // The overflow is reported once, and the second call finds it already taken.
    EXPECT_TRUE(store.TakeOverflow());
    EXPECT_FALSE(store.TakeOverflow());
}

TEST_F(StoreTest, FileSizeLimitHitMidRunKeepsEveryRecord)
{
    const std::string path = PathOf("limited.data");
    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    CPageStore store;
    ASSERT_TRUE(store.Open(path.c_str()));
    AppendRecords(store, 0, 1000);
    struct rlimit limited = saved;
    // The limit of 96 << 10 = 98304 bytes takes effect once 1000 records fill page 0. The 4500
    // records of 20 data bytes that follow fill pages 1 to 5 as 1000, 1000, 1000, 1000 and 500.
    limited.rlim_cur = 96 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    AppendRecords(store, 1000, 4500, 20);
    store.Flush(false);
    const bool failed = store.TakeFailure();
    // The limit and the signal are restored before the second Flush, which must then write what
    // the first could not.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(failed);
    store.Flush(false);
    store.Close();
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(view.records["Page-0"], Expected(0, 1000));
    std::vector<std::string> rest;
    for (int page = 1; page <= 5; ++page) {
        const auto& records = view.records["Page-" + std::to_string(page)];
        rest.insert(rest.end(), records.begin(), records.end());
    }
    // Records 1000 to 5499 must all be found, in order, across pages 1 to 5.
    EXPECT_EQ(rest, Expected(1000, 4500, 20));
}

} // namespace

namespace {

TEST_F(StoreTest, PageReadBackStaysInMemoryUntilSixteenOthersFollowIt)
{
    const std::string path = PathOf("cache.data");
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        // 20000 records make 20 pages.
        AppendRecords(store, 0, 20 * 1000);
    }
    CPageStore store;
    ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
    // Reading page 0 keeps it in the store's memory.
    EXPECT_EQ(Described(store, 0).size(), 1000u);
    // Spoil page 0's stream behind the store's back (a page header of 1000 records whose
    // first record is record 0; the lock is advisory for plain writes).
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string header("\x92\x8A\x01\x00\x00\x00\x00\x00\xE8\x03\x00\x00", 12);
        const std::string firstTime("\x00\x10\x5E\x5F\x00\x00\x00\x00", 8);
        const size_t at = bytes.find(header + firstTime);
        ASSERT_NE(at, std::string::npos);
        file.seekp(std::streamoff(at));
        // Zeroing the first 4 bytes of the found header spoils page 0 on disk only.
        file.write("\0\0\0\0", 4);
    }
    // The spoiled stream is not read again while page 0 stays in memory.
    EXPECT_EQ(Described(store, 0), Expected(0, 1000)) << "read again from memory";
    EXPECT_FALSE(store.TakeFailure());
    // Reading kCachedPages other pages, starting at page 1, pushes page 0 out of memory.
    for (int page = 1; page <= int(CPageStore::kCachedPages); ++page)
        EXPECT_EQ(store.GetRecordCount(page), 1000) << page;
    // Page 0 has left the cache: its stream is read again and found spoiled.
    EXPECT_EQ(store.GetRecordCount(0), 0);
    EXPECT_TRUE(store.TakeFailure());
}

} // namespace

namespace {

TEST_F(StoreTest, ReadsAndAppendsToVersionFourFilesWithLargeSectors)
{
    const std::string path = PathOf("v4.data");
    // The Python script writes a version-4 file with two pages of 300 and 2 records.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + TestPathArg(CORVEXA_CFBV4_PY) + " '" + path + "'").c_str()), 0);
    {
        CPageStore store;
        ASSERT_TRUE(store.OpenReadOnly(path.c_str()));
        ASSERT_EQ(store.GetPageCount(), 2);
        EXPECT_EQ(store.GetRecordCount(0), 300);
        EXPECT_EQ(store.GetRecordCount(1), 2);
        CDataNode record;
        ASSERT_TRUE(store.GetRecord(0, 299, record));
        EXPECT_EQ(record.m_time.m_seconds, 2000000 + 299);
        EXPECT_EQ(std::string(record.GetText().c_str()), "P0R299");
        EXPECT_EQ(record.GetFlags(), 299);
        ASSERT_TRUE(store.GetRecord(1, 1, record));
        EXPECT_EQ(std::string(record.GetText().c_str()), "P1R1");
        EXPECT_FALSE(store.TakeFailure());
    }
    {
        CPageStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        // Opening to write continues the last page, so records 0 to 2 join Page-1 after its 2
        // existing records, making 5.
        AppendRecords(store, 0, 3);
    }
    OleView view = ReadWithOlefile(path);
    ASSERT_TRUE(view.ok) << view.output.substr(0, 2000);
    EXPECT_EQ(view.pageCounts["Page-0"], 300);
    ASSERT_EQ(view.records["Page-1"].size(), 5u);
    EXPECT_EQ(std::vector<std::string>(view.records["Page-1"].begin() + 2, view.records["Page-1"].end()),
              Expected(0, 3));
}

} // namespace
