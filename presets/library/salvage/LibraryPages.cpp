#include "presets/library/salvage/LibraryPages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tw
{

namespace
{
// The page size SQLite gives this library's files (and the factory library's).
constexpr int kLibraryPageSize = 4096;

constexpr juce::uint8 kIndexInterior = 0x02, kTableInterior = 0x05, kIndexLeaf = 0x0a, kTableLeaf = 0x0d;

// Pages read at once when every page is looked at.
constexpr juce::uint32 kPagesPerRead = 64;

// Pages read between two looks at whether to stop: a few milliseconds of reading even from a slow
// disk.
constexpr juce::uint32 kPagesBetweenStopChecks = 64;

// An overflow page that two chains reach: it belongs to neither.
constexpr juce::uint32 kContested = std::numeric_limits<juce::uint32>::max();

// SQLite's own trees are at most 20 pages deep; deeper is a loop of damaged pointers.
constexpr int kMaxTreeDepth = 40;

// A row's payload is at most what SQLite stores in one value (a billion bytes).
constexpr juce::uint64 kMaxPayloadBytes = 1000000000;

// The most values a record may hold (SQLite's limit on the columns of a table).
constexpr size_t kMaxRecordValues = 2000;

// The file's byte that SQLite's locks take: the page holding it is never used.
constexpr juce::int64 kLockByteOffset = 0x40000000;

int be16 (const juce::uint8* p)
{
    return p[0] << 8 | p[1];
}

juce::uint32 be32 (const juce::uint8* p)
{
    return (juce::uint32)p[0] << 24 | (juce::uint32)p[1] << 16 | (juce::uint32)p[2] << 8 | p[3];
}

// A SQLite varint at p, reading nothing at or past end: its length, or 0 when it runs past end.
int readVarint (const juce::uint8* p, const juce::uint8* end, juce::uint64& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i)
    {
        if (p + i >= end)
            return 0;
        if (i == 8)
        {
            value = (value << 8) | p[i];
            return 9;
        }
        value = (value << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    return 0;
}

// The header of a b-tree page, checked against the page it lies on.
struct BtreeHeader
{
    juce::uint8 type = 0;
    int cellCount = 0;
    int pointers = 0; // where the cell pointer array begins
    juce::uint32 rightChild = 0;

    bool isTable() const noexcept { return type == kTableLeaf || type == kTableInterior; }
    bool isLeaf() const noexcept { return type == kTableLeaf || type == kIndexLeaf; }

    static bool read (const juce::uint8* data, juce::uint32 page, int usable, BtreeHeader& out)
    {
        const int h = page == 1 ? 100 : 0;
        const auto type = data[h];
        if (type != kIndexInterior && type != kTableInterior && type != kIndexLeaf && type != kTableLeaf)
            return false;
        const bool interior = type == kIndexInterior || type == kTableInterior;
        out.type = type;
        out.cellCount = be16 (data + h + 3);
        out.pointers = h + (interior ? 12 : 8);
        out.rightChild = interior ? be32 (data + h + 8) : 0;
        const int contentStart = be16 (data + h + 5) == 0 ? 65536 : be16 (data + h + 5);
        const int pointersEnd = out.pointers + 2 * out.cellCount;
        if (type == kTableLeaf && pointersEnd <= usable && pointersEnd > contentStart)
        {
            // The pointers all lead past their own array into the page: the content area's start
            // is the damaged field, and the count stands.
            bool pointersRead = true;
            for (int i = 0; i < out.cellCount && pointersRead; ++i)
            {
                const int offset = be16 (data + out.pointers + 2 * i);
                pointersRead = offset >= pointersEnd && offset < usable;
            }
            if (pointersRead)
                return true;
        }
        if (type == kTableLeaf && (pointersEnd > usable || pointersEnd > contentStart) &&
            contentStart >= out.pointers && contentStart <= usable)
        {
            // A leaf's cell count that its own pointers overrun is damaged: the pointers that lead
            // the array into the content area are its cells (the others lie where they are found).
            int cells = 0;
            for (const int most = (contentStart - out.pointers) / 2; cells < most; ++cells)
                if (const int offset = be16 (data + out.pointers + 2 * cells);
                    offset < contentStart || offset >= usable)
                    break;
            out.cellCount = cells;
            return true;
        }
        if (pointersEnd > usable)
            return false;
        return out.cellCount == 0 || (contentStart >= pointersEnd && contentStart <= usable);
    }

    // The offset of cell i, or 0 when it does not lie in the page's cell area.
    int cell (const juce::uint8* data, int i, int usable) const
    {
        const int offset = be16 (data + pointers + 2 * i);
        return offset >= pointers + 2 * cellCount && offset < usable ? offset : 0;
    }
};

// How much of a table leaf cell's payload lies on the page itself.
juce::int64 localPayload (juce::uint64 payload, int usable)
{
    const juce::int64 maxLocal = usable - 35;
    if ((juce::int64)payload <= maxLocal)
        return (juce::int64)payload;
    const juce::int64 minLocal = (juce::int64) (usable - 12) * 32 / 255 - 23;
    const juce::int64 k =
        minLocal + (juce::int64) ((payload - (juce::uint64)minLocal) % (juce::uint64) (usable - 4));
    return k <= maxLocal ? k : minLocal;
}

// A table leaf cell's parts, checked against the page.
struct LeafCell
{
    juce::int64 rowId = 0;
    juce::uint64 payload = 0;
    int local = 0;      // where the payload's first bytes lie on the page
    int localBytes = 0; // how many of them do
    juce::uint32 overflow = 0;

    // maxPayload: what the file could hold of one row. rowIdRead tells whether the rowid read.
    static bool read (const juce::uint8* data, int offset, int usable, juce::uint64 maxPayload, LeafCell& out,
                      bool* rowIdRead = nullptr)
    {
        const auto* end = data + usable;
        const auto* p = data + offset;
        juce::uint64 rowId = 0;
        const int n1 = readVarint (p, end, out.payload);
        if (n1 == 0)
            return false;
        const int n2 = readVarint (p + n1, end, rowId);
        if (n2 == 0)
            return false;
        out.rowId = (juce::int64)rowId;
        if (rowIdRead != nullptr)
            *rowIdRead = true;
        if (out.payload > kMaxPayloadBytes || out.payload > maxPayload)
            return false;
        out.local = offset + n1 + n2;
        out.localBytes = (int)localPayload (out.payload, usable);
        const bool spills = (juce::uint64)out.localBytes < out.payload;
        if (out.local + out.localBytes + (spills ? 4 : 0) > usable)
            return false;
        out.overflow = spills ? be32 (data + out.local + out.localBytes) : 0;
        return true;
    }
};

using Children = std::vector<std::pair<juce::uint32, KeyStretch>>;

// The children of an interior table page and the stretch of rowids each ends at, checked: false
// when a cell lies outside the page or the keys do not rise within `keys` (the page is damaged).
bool readChildren (const juce::uint8* data, const BtreeHeader& header, int usable, const KeyStretch& keys,
                   Children& children)
{
    children.clear();
    children.reserve ((size_t)header.cellCount + 1);
    juce::int64 previous = keys.after;
    for (int i = 0; i < header.cellCount; ++i)
    {
        const int offset = header.cell (data, i, usable);
        juce::uint64 key = 0;
        if (offset == 0 || offset + 4 >= usable || readVarint (data + offset + 4, data + usable, key) == 0)
            return false;
        const auto upTo = (juce::int64)key;
        if ((previous != KeyStretch::unbounded && upTo <= previous) || upTo == KeyStretch::unbounded ||
            (keys.hasUpperBound() && upTo > keys.upTo))
            return false;
        children.push_back ({be32 (data + offset), {previous, upTo}});
        previous = upTo;
    }
    children.push_back ({header.rightChild, {previous, keys.upTo}});
    return true;
}

// How many values the record of a leaf cell holds, where its header lies on the page; -1 where it
// does not read there.
int countValues (const juce::uint8* data, const LeafCell& cell)
{
    const auto* start = data + cell.local;
    juce::uint64 headerSize = 0;
    const int n = readVarint (start, start + cell.localBytes, headerSize);
    if (n == 0 || headerSize < (juce::uint64)n || headerSize > (juce::uint64)cell.localBytes)
        return -1;
    int values = 0;
    for (const auto* p = start + n; p < start + headerSize; ++values)
    {
        juce::uint64 type = 0;
        const int m = readVarint (p, start + headerSize, type);
        if (m == 0)
            return -1;
        p += m;
    }
    return values;
}
} // namespace

// What the file could hold of one row: all its pages.
static juce::uint64 maxPayloadIn (const LibraryFile& file)
{
    return (juce::uint64)file.getPageCount() * (juce::uint64)file.getUsableSize();
}

//==================================================================================================
// LibraryFile

LibraryFile::LibraryFile (int descriptorToRead, juce::int64 size)
    : descriptor (descriptorToRead), fileSize (size)
{
}

LibraryFile::~LibraryFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

std::unique_ptr<LibraryFile> LibraryFile::open (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat info
    {
    };
    if (::fstat (descriptor, &info) != 0 || !S_ISREG (info.st_mode) || info.st_size < 100)
    {
        ::close (descriptor);
        return nullptr;
    }

    std::unique_ptr<LibraryFile> opened (new LibraryFile (descriptor, (juce::int64)info.st_size));
    juce::uint8 header[100] = {};
    opened->readBytes (0, 100, header);
    // The fields SQLite always writes alike: the magic text, the payload fractions, the format
    // versions and the schema format.
    const bool magic = std::memcmp (header, "SQLite format 3", 16) == 0;
    opened->headerIntact = magic && header[21] == 64 && header[22] == 32 && header[23] == 32 &&
                           (header[18] == 1 || header[18] == 2) && (header[19] == 1 || header[19] == 2) &&
                           be32 (header + 44) >= 1 && be32 (header + 44) <= 4;
    opened->pageSize = opened->findPageSize (opened->headerIntact);

    // Bytes reserved at the end of each page, as the header gives them where the pages bear them
    // out (this library keeps none).
    const int reserved = magic ? opened->findReservedBytes (header[20]) : 0;
    opened->usableSize = opened->pageSize - reserved >= 480 ? opened->pageSize - reserved : opened->pageSize;
    opened->freelistTrunk = be32 (header + 32);
    opened->freelistPages = be32 (header + 36);

    const auto pages = (opened->fileSize + opened->pageSize - 1) / opened->pageSize;
    opened->pages =
        (juce::uint32)juce::jmin (pages, (juce::int64)std::numeric_limits<juce::uint32>::max() - 1);
    return opened;
}

void LibraryFile::readBytes (juce::int64 offset, juce::int64 count, juce::uint8* out) const
{
    juce::int64 done = 0;
    while (done < count && offset + done < fileSize)
    {
        const auto result = ::pread (descriptor, out + done, (size_t)(count - done), (off_t)(offset + done));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break; // an unreadable stretch reads as zeros: its pages are damaged
        done += result;
    }
    if (done < count)
        std::memset (out + done, 0, (size_t)(count - done));
}

int LibraryFile::findReservedBytes (int stated) const
{
    if (stated == 0 || pageSize - stated < 480)
        return 0;
    // SQLite puts a page's first cell at the very end of its usable bytes: the usable size whose
    // end more table pages' cells reach is the true one. A damaged header byte makes a reserve
    // that cells lie in.
    const auto endsAt = [] (const juce::uint8* data, juce::uint32 page, int usable)
    {
        BtreeHeader header;
        if (!BtreeHeader::read (data, page, usable, header) || !header.isTable() || header.cellCount == 0)
            return false;
        int end = 0;
        for (int i = 0; i < header.cellCount; ++i)
        {
            const int offset = header.cell (data, i, usable);
            if (offset == 0)
                return false;
            if (header.isLeaf())
            {
                LeafCell cell;
                if (!LeafCell::read (data, offset, usable, std::numeric_limits<juce::uint64>::max(), cell))
                    return false;
                const bool spills = (juce::uint64)cell.localBytes < cell.payload;
                end = juce::jmax (end, cell.local + cell.localBytes + (spills ? 4 : 0));
            }
            else
            {
                juce::uint64 key = 0;
                const int n = offset + 4 < usable ? readVarint (data + offset + 4, data + usable, key) : 0;
                if (n == 0)
                    return false;
                end = juce::jmax (end, offset + 4 + n);
            }
        }
        return end == usable;
    };
    int withReserve = 0, withoutReserve = 0;
    std::vector<juce::uint8> data ((size_t)pageSize);
    const auto pagesThere = fileSize / pageSize;
    const auto step = juce::jmax ((juce::int64)1, (pagesThere - 1) / 256);
    for (juce::int64 page = 2; page <= pagesThere; page += step)
    {
        readBytes ((page - 1) * pageSize, pageSize, data.data());
        withReserve += endsAt (data.data(), (juce::uint32)page, pageSize - stated) ? 1 : 0;
        withoutReserve += endsAt (data.data(), (juce::uint32)page, pageSize) ? 1 : 0;
    }
    return withReserve > withoutReserve ? stated : 0;
}

int LibraryFile::getPresentBytes (juce::uint32 page) const noexcept
{
    const auto start = (juce::int64) (page - 1) * pageSize;
    if (page < 1 || start >= fileSize)
        return 0;
    return (int)juce::jmin ((juce::int64)pageSize, fileSize - start);
}

void LibraryFile::read (juce::uint32 first, juce::uint32 count, juce::uint8* out) const
{
    readBytes ((juce::int64) (first - 1) * pageSize, (juce::int64)count * pageSize, out);
}

int LibraryFile::findPageSize (bool intactHeader) const
{
    // The header's page size when the pages bear it out, else the smallest size whose page
    // boundaries begin a b-tree page nearly as often as any size's do (every multiple of the true
    // size does as well, by chance a little better; a half of it only half as often).
    juce::uint8 field[2] = {};
    readBytes (16, 2, field);
    const int stored = field[0] << 8 | field[1];
    const int fromHeader = stored == 1 ? 65536 : stored;
    // An intact header's size stands, whatever a few damaged pages look like.
    if (intactHeader && fromHeader >= 512 && fromHeader <= 65536 && (fromHeader & (fromHeader - 1)) == 0)
        return fromHeader;
    // How many of (up to 256) page boundaries of a size begin a b-tree page, and of how many.
    const auto score = [this] (int size)
    {
        std::pair<int, int> hits{0, 0};
        const auto pagesThere = fileSize / size;
        const auto step = juce::jmax ((juce::int64)1, (pagesThere - 1) / 256);
        for (juce::int64 page = 2; page <= pagesThere; page += step, ++hits.second)
        {
            juce::uint8 type = 0;
            readBytes ((page - 1) * size, 1, &type);
            hits.first +=
                type == kIndexInterior || type == kTableInterior || type == kIndexLeaf || type == kTableLeaf
                    ? 1
                    : 0;
        }
        return hits;
    };
    std::vector<std::pair<int, double>> scores;
    double best = 0.0;
    int mostHits = 0;
    for (int size = 512; size <= 65536; size *= 2)
    {
        const auto [hits, looked] = score (size);
        scores.push_back ({size, looked > 0 ? (double)hits / looked : 0.0});
        best = juce::jmax (best, scores.back().second);
        mostHits = juce::jmax (mostHits, hits);
    }
    // Too few b-tree pages to tell by (a file of mostly zeros): the header's size if it is one.
    constexpr int kFewestHits = 8;
    const auto likely = [best] (double s) { return s >= 0.75 * best; };
    for (const auto& [size, s] : scores)
        if (size == fromHeader && (likely (s) || mostHits < kFewestHits))
            return size;
    if (mostHits < kFewestHits)
        return kLibraryPageSize;
    for (const auto& [size, s] : scores)
        if (likely (s))
            return size;
    return kLibraryPageSize;
}

//==================================================================================================
// PageMap

PageMap::PageMap (const LibraryFile& fileToMap, std::function<bool()> stopAsked)
    : file (fileToMap), shouldStop (std::move (stopAsked)),
      kinds ((size_t)fileToMap.getPageCount() + 1, Kind::other),
      owners ((size_t)fileToMap.getPageCount() + 1, nobody),
      overflowLeaf ((size_t)fileToMap.getPageCount() + 1, 0)
{
}

bool PageMap::stopRequested()
{
    if (!stopped && shouldStop != nullptr && ++readsSinceAsked >= kPagesBetweenStopChecks)
    {
        readsSinceAsked = 0;
        stopped = shouldStop();
    }
    return stopped;
}

void PageMap::readPage (juce::uint32 page, std::vector<juce::uint8>& buffer) const
{
    buffer.resize ((size_t)file.getPageSize());
    file.read (page, 1, buffer.data());
}

int PageMap::countFreePages() const noexcept
{
    return (int)std::count (owners.begin(), owners.end(), (juce::int32)freePage);
}

bool PageMap::scan()
{
    const auto pages = file.getPageCount();
    const auto size = (size_t)file.getPageSize();
    std::vector<juce::uint8> run (size * kPagesPerRead);
    for (juce::uint32 first = 1; first <= pages; first += kPagesPerRead)
    {
        readsSinceAsked = kPagesBetweenStopChecks; // a run of pages is asked about each time
        if (stopRequested())
            return false;
        const auto count = juce::jmin (kPagesPerRead, pages - first + 1);
        file.read (first, count, run.data());
        for (juce::uint32 i = 0; i < count; ++i)
        {
            const auto page = first + i;
            BtreeHeader header;
            if (!BtreeHeader::read (run.data() + i * size, page, file.getUsableSize(), header))
                continue;
            if (!header.isTable())
                kinds[page] = Kind::indexPage;
            else if (!header.isLeaf())
                kinds[page] = Kind::tableInterior;
            else
                kinds[page] = header.cellCount > 0 ? Kind::tableLeaf : Kind::emptyTableLeaf;
        }
    }
    const auto lockPage = kLockByteOffset / file.getPageSize() + 1;
    if (lockPage <= (juce::int64)pages)
        kinds[(size_t)lockPage] = Kind::unused;
    return true;
}

TreeWalk PageMap::walk (juce::uint32 root, int owner, int columns)
{
    TreeWalk result;
    result.root = root;
    if (visit (result, root, {}, 0, owner, columns) == 0)
        result.holes.push_back ({root, {}, WalkHole::Level::unknown});
    return result;
}

bool PageMap::isLeafOfPath (const juce::uint8* data, juce::uint32 page, const KeyStretch& keys,
                            int columns) const
{
    const int usable = file.getUsableSize();
    BtreeHeader header;
    if (!BtreeHeader::read (data, page, usable, header))
        return false;
    int rowIds = 0, within = 0, records = 0, ofShape = 0;
    for (int i = 0; i < header.cellCount; ++i)
    {
        const int offset = header.cell (data, i, usable);
        LeafCell cell;
        if (offset == 0 || !LeafCell::read (data, offset, usable, maxPayloadIn (file), cell))
            continue;
        ++rowIds;
        within += keys.contains (cell.rowId) ? 1 : 0;
        if (const int values = columns > 0 ? countValues (data, cell) : -1; values >= 0)
        {
            ++records;
            ofShape += values == columns ? 1 : 0;
        }
    }
    return 2 * within >= rowIds && 2 * ofShape >= records;
}

// 0: the page is a hole (not recorded here: the caller knows its siblings); 1: a leaf; 2: an
// interior page.
int PageMap::visit (TreeWalk& walk, juce::uint32 page, KeyStretch keys, int depth, int owner, int columns)
{
    const auto pages = file.getPageCount();
    if (page < 1 || page > pages || depth > kMaxTreeDepth || owners[page] != nobody ||
        (page == 1 && (depth > 0 || walk.root != 1)) || stopRequested())
        return 0;
    if ((size_t)depth >= buffers.size())
        buffers.resize ((size_t)depth + 1);
    auto& data = buffers[(size_t)depth];
    readPage (page, data);
    const int usable = file.getUsableSize();
    BtreeHeader header;
    if (!BtreeHeader::read (data.data(), page, usable, header) || !header.isTable())
        return 0;

    if (header.isLeaf())
    {
        if (!isLeafOfPath (data.data(), page, keys, columns))
            return 0;
        owners[page] = owner;
        walk.leaves.push_back ({page, keys});
        takeOverflow (data.data(), page, owner);
        return 1;
    }

    // The children and the rowid each ends at, checked before anything is taken: an interior page
    // whose keys do not rise within its own stretch is damaged.
    Children children;
    if (!readChildren (data.data(), header, usable, keys, children))
        return 0;

    owners[page] = owner;
    ++walk.interiorPages;
    // A hole among this page's children is at the level of its siblings that read.
    std::vector<size_t> ownHoles;
    int childLevel = 0;
    const auto outside = [pages] (juce::uint32 p) { return p < 1 || p > pages; };
    for (const auto& [child, childKeys] : children)
    {
        if (stopRequested())
            return 2;
        const int found = visit (walk, child, childKeys, depth + 1, owner, columns);
        if (found != 0)
        {
            childLevel = juce::jmax (childLevel, found);
            continue;
        }
        // Neighbouring pointers to no page of the file are one hole: none of their pages is read.
        if (outside (child) && !ownHoles.empty() && ownHoles.back() == walk.holes.size() - 1)
            if (auto& last = walk.holes.back();
                outside (last.page) && last.keys.upTo == childKeys.after && last.keys.hasUpperBound())
            {
                last.keys.upTo = childKeys.upTo;
                ++last.pages;
                continue;
            }
        ownHoles.push_back (walk.holes.size());
        walk.holes.push_back ({child, childKeys, WalkHole::Level::unknown});
    }
    for (const auto i : ownHoles)
        walk.holes[i].level = childLevel == 1
                                  ? WalkHole::Level::leaf
                                  : (childLevel == 2 ? WalkHole::Level::interior : WalkHole::Level::unknown);
    return 2;
}

void PageMap::takeOverflow (const juce::uint8* leaf, juce::uint32 page, int owner)
{
    const int usable = file.getUsableSize();
    BtreeHeader header;
    if (!BtreeHeader::read (leaf, page, usable, header))
        return;
    for (int i = 0; i < header.cellCount; ++i)
    {
        LeafCell cell;
        const int offset = header.cell (leaf, i, usable);
        if (offset == 0 || !LeafCell::read (leaf, offset, usable, maxPayloadIn (file), cell) ||
            cell.overflow == 0)
            continue;
        // Each overflow page holds the next one's number and then up to usable - 4 bytes. A page
        // another chain took already is taken by neither: which of the two is damaged, nothing
        // tells.
        auto remaining = cell.payload - (juce::uint64)cell.localBytes;
        for (auto overflow = cell.overflow; overflow != 0 && remaining > 0 && !stopRequested();)
        {
            if (overflow < 2 || overflow > file.getPageCount() || kinds[overflow] != Kind::other)
                break;
            if (overflowLeaf[overflow] != 0)
            {
                overflowLeaf[overflow] = kContested;
                break;
            }
            if (owners[overflow] != nobody)
                break;
            owners[overflow] = owner;
            overflowLeaf[overflow] = page;
            readPage (overflow, scratch);
            overflow = be32 (scratch.data());
            remaining -= juce::jmin (remaining, (juce::uint64) (usable - 4));
        }
    }
}

bool PageMap::takeFreelist()
{
    const auto pages = file.getPageCount();
    const int usable = file.getUsableSize();
    const auto expected = file.getFreelistPages();
    if (expected > pages)
        return false;

    std::vector<juce::uint32> listed;
    std::vector<bool> isTrunk;
    std::vector<juce::uint8> trunk;
    for (auto page = file.getFreelistTrunk(); page != 0;)
    {
        if (page < 2 || page > pages || listed.size() >= expected ||
            std::find (listed.begin(), listed.end(), page) != listed.end())
            return false;
        readPage (page, trunk);
        const auto leaves = be32 (trunk.data() + 4);
        if (leaves > (juce::uint32) (usable / 4 - 2))
            return false;
        listed.push_back (page);
        isTrunk.resize (listed.size(), false);
        isTrunk.back() = true;
        // A free page past the end of a file cut short is gone with it.
        for (juce::uint32 i = 0; i < leaves; ++i)
        {
            const auto leaf = be32 (trunk.data() + 8 + 4 * i);
            if (leaf < 2)
                return false;
            listed.push_back (leaf);
        }
        if (listed.size() > expected)
            return false;
        page = be32 (trunk.data());
    }
    if (listed.size() != expected)
        return false;
    // The library frees pages with secure deletion: a free page other than a trunk holds nothing.
    // Where the list's other pages show that, a page it names that holds something is no free
    // page but a damaged entry's (its number changed into a live page's, an overflow page of a
    // row): it is left to whatever reaches it. A file of an older writer, whose free pages still
    // hold what was deleted, shows no empty free page, and its whole list is taken as free.
    std::vector<bool> holdsSomething (listed.size());
    int empty = 0, full = 0;
    for (size_t i = 0; i < listed.size(); ++i)
    {
        if (stopRequested())
            return false;
        if (listed[i] > pages || (i < isTrunk.size() && isTrunk[i]))
            continue;
        readPage (listed[i], trunk);
        holdsSomething[i] = std::any_of (trunk.begin(), trunk.end(), [] (juce::uint8 b) { return b != 0; });
        (holdsSomething[i] ? full : empty) += 1;
    }
    const bool securelyDeleted = empty >= 2 && empty > full;
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] <= pages && owners[listed[i]] == nobody && !(securelyDeleted && holdsSomething[i]))
            owners[listed[i]] = freePage;
    freelistKnown = true;
    return true;
}

void PageMap::takeFreelistTrunks()
{
    const auto pages = file.getPageCount();
    const int usable = file.getUsableSize();
    std::vector<juce::uint8> data;
    for (juce::uint32 page = 2; page <= pages; ++page)
    {
        if (kinds[page] != Kind::other || owners[page] != nobody || stopRequested())
            continue;
        readPage (page, data);
        const auto next = be32 (data.data());
        const auto leaves = be32 (data.data() + 4);
        if ((next != 0 && (next < 2 || next > pages)) || leaves == 0 ||
            leaves > (juce::uint32) (usable / 4 - 2))
            continue;
        bool plausible = true;
        for (juce::uint32 i = 0; i < leaves && plausible; ++i)
        {
            const auto leaf = be32 (data.data() + 8 + 4 * i);
            plausible = leaf >= 2 && leaf <= pages && leaf != page && owners[leaf] <= nobody;
        }
        if (!plausible)
            continue;
        owners[page] = freePage;
        for (juce::uint32 i = 0; i < leaves; ++i)
            owners[be32 (data.data() + 8 + 4 * i)] = freePage;
    }
}

std::vector<juce::uint32> PageMap::findOrphanRoots()
{
    const auto pages = file.getPageCount();
    const int usable = file.getUsableSize();
    std::vector<bool> pointedTo ((size_t)pages + 1);
    std::vector<juce::uint8> data;
    Children children;
    for (juce::uint32 page = 2; page <= pages; ++page)
    {
        if (kinds[page] != Kind::tableInterior || owners[page] != nobody || stopRequested())
            continue;
        readPage (page, data);
        BtreeHeader header;
        // A page that does not read whole is read by no walk: it points nowhere.
        if (!BtreeHeader::read (data.data(), page, usable, header) ||
            !readChildren (data.data(), header, usable, {}, children))
            continue;
        for (const auto& child : children)
            if (child.first >= 2 && child.first <= pages && child.first != page)
                pointedTo[child.first] = true;
    }

    std::vector<juce::uint32> roots;
    for (juce::uint32 page = 2; page <= pages; ++page)
        if ((kinds[page] == Kind::tableLeaf || kinds[page] == Kind::tableInterior) &&
            owners[page] == nobody && !pointedTo[page])
            roots.push_back (page);
    return roots;
}

std::vector<juce::uint32> PageMap::findUnreadLeaves()
{
    std::vector<juce::uint32> leaves;
    for (juce::uint32 page = 2; page < (juce::uint32)kinds.size(); ++page)
        if (kinds[page] == Kind::tableLeaf && owners[page] == nobody)
            leaves.push_back (page);
    return leaves;
}

int PageMap::countDamagedPages (const std::vector<juce::uint32>& holePages) const
{
    std::vector<bool> isHole (kinds.size());
    for (const auto page : holePages)
        if (page < isHole.size())
            isHole[page] = true;
    int damaged = 0;
    for (size_t page = 2; page < kinds.size(); ++page)
        damaged += kinds[page] == Kind::other && owners[page] == nobody && !isHole[page] ? 1 : 0;
    return damaged;
}

//==================================================================================================
// LeafReader

LeafReader::LeafReader (const LibraryFile& fileToRead, const PageMap& pageMap)
    : file (fileToRead), map (pageMap)
{
}

bool LeafReader::loadLeaf (juce::uint32 page)
{
    leafPage = 0;
    if (page < 1 || page > file.getPageCount())
        return false;
    leaf.resize ((size_t)file.getPageSize());
    file.read (page, 1, leaf.data());
    BtreeHeader header;
    if (!BtreeHeader::read (leaf.data(), page, file.getUsableSize(), header) || header.type != kTableLeaf)
        return false;
    cellCount = header.cellCount;
    pointers = header.pointers;
    leafPage = page;
    return true;
}

int LeafReader::cellOffset (int index) const
{
    const int offset = be16 (leaf.data() + pointers + 2 * index);
    return offset >= pointers + 2 * cellCount && offset < file.getUsableSize() ? offset : 0;
}

bool LeafReader::readCellAt (int offset, StoredRow& out, DamagedCell& damaged, int& cellEnd)
{
    const int usable = file.getUsableSize();
    LeafCell cell;
    damaged = {};
    if (offset == 0 ||
        !LeafCell::read (leaf.data(), offset, usable, maxPayloadIn (file), cell, &damaged.rowIdKnown))
    {
        damaged.rowId = damaged.rowIdKnown ? cell.rowId : 0;
        return false;
    }
    damaged.rowId = cell.rowId;
    // Bytes past the end of a file cut short are no row's.
    const bool spills = (juce::uint64)cell.localBytes < cell.payload;
    cellEnd = cell.local + cell.localBytes + (spills ? 4 : 0);
    if (cell.local + cell.localBytes + (spills ? 4 : 0) > file.getPresentBytes (leafPage))
        return false;

    // The payload, its overflow pages' parts after the page's own part: exactly as many pages as
    // its size claims, each taken for this leaf's chains alone.
    auto& payload = out.payload;
    payload.assign (leaf.begin() + cell.local, leaf.begin() + cell.local + cell.localBytes);
    auto remaining = cell.payload - (juce::uint64)cell.localBytes;
    overflow.resize ((size_t)file.getPageSize());
    for (auto page = cell.overflow; remaining > 0;)
    {
        if (page < 2 || page > file.getPageCount() || !map.isOverflowOf (page, leafPage))
            return false;
        file.read (page, 1, overflow.data());
        const auto part = (size_t)juce::jmin (remaining, (juce::uint64) (usable - 4));
        if (4 + (juce::int64)part > file.getPresentBytes (page))
            return false;
        payload.insert (payload.end(), overflow.begin() + 4, overflow.begin() + 4 + (std::ptrdiff_t)part);
        remaining -= part;
        page = be32 (overflow.data());
        // A chain that goes on past its row: its size or its last page is damaged (a page
        // overwritten whole reads as text all the same).
        if (remaining == 0 && page != 0)
            return false;
    }

    // The record: its header's size, one serial type per value, then the values; they fill the
    // payload exactly.
    out.rowId = cell.rowId;
    out.values.clear();
    const auto* p = payload.data();
    const auto* end = p + payload.size();
    juce::uint64 headerSize = 0;
    const int n = readVarint (p, end, headerSize);
    if (n == 0 || headerSize < (juce::uint64)n || headerSize > payload.size())
        return false;
    const auto* types = p + n;
    const auto* typesEnd = p + headerSize;
    const auto* data = typesEnd;
    while (types < typesEnd)
    {
        juce::uint64 type = 0;
        const int m = readVarint (types, typesEnd, type);
        if (m == 0 || out.values.size() >= kMaxRecordValues)
            return false;
        types += m;

        StoredValue value;
        size_t length = 0;
        if (type == 0)
            value.type = StoredValue::Type::null;
        else if (type <= 6 || type == 8 || type == 9)
        {
            value.type = StoredValue::Type::integer;
            static constexpr size_t kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};
            length = type <= 6 ? kIntegerBytes[type] : 0;
            if (length > (size_t)(end - data))
                return false;
            juce::int64 integer = type == 9 ? 1 : 0;
            if (length > 0)
            {
                integer = (juce::int8)data[0]; // the sign from the first byte
                for (size_t i = 1; i < length; ++i)
                    integer = (juce::int64) ((juce::uint64)integer << 8 | data[i]);
            }
            value.integer = integer;
        }
        else if (type == 7)
        {
            value.type = StoredValue::Type::real;
            length = 8;
            if (length > (size_t)(end - data))
                return false;
            juce::uint64 bits = 0;
            for (size_t i = 0; i < 8; ++i)
                bits = bits << 8 | data[i];
            std::memcpy (&value.real, &bits, sizeof (bits));
        }
        else if (type >= 12)
        {
            value.type = (type & 1) != 0 ? StoredValue::Type::text : StoredValue::Type::blob;
            length = (size_t)((type - 12) / 2);
            if (length > (size_t)(end - data))
                return false;
            value.bytes = std::string_view (reinterpret_cast<const char*> (data), length);
        }
        else
            return false; // 10 and 11 are reserved
        data += length;
        out.values.push_back (value);
    }
    return data == end;
}

bool LeafReader::read (juce::uint32 page, const std::function<bool (const StoredRow&)>& onRow,
                       const std::function<void (const DamagedCell&)>& onDamagedRow)
{
    if (!loadLeaf (page))
        return false;
    DamagedCell damaged;
    // A pointer that repeats another's: the cell it pointed to before is lost, and the one it
    // points to is read once.
    seen.assign ((size_t)file.getPageSize(), false);
    covered.assign ((size_t)file.getUsableSize(), false);
    for (int i = 0; i < cellCount; ++i)
    {
        if (const int offset = cellOffset (i); offset != 0)
        {
            if (seen[(size_t)offset])
            {
                if (onDamagedRow != nullptr)
                    onDamagedRow ({});
                continue;
            }
            seen[(size_t)offset] = true;
        }
        int end = 0;
        if (!readCellAt (cellOffset (i), row, damaged, end))
        {
            if (onDamagedRow != nullptr)
                onDamagedRow (damaged);
            continue;
        }
        markCovered (cellOffset (i), end);
        if (!onRow (row))
            return true;
    }
    readUnpointedCells (onRow, onDamagedRow);
    return true;
}

void LeafReader::markCovered (int from, int to)
{
    for (int i = juce::jmax (0, from); i < juce::jmin (to, (int)covered.size()); ++i)
        covered[(size_t)i] = true;
}

// The cells of the content area no pointer names: a damaged cell count or pointer hides them, but
// the cells lie packed from the start of the content area, between the cells the pointers name and
// the free blocks. A cell is looked for only where one can begin: right after the start of the
// content area, a cell or a free block (or up to three fragment bytes later), and each one found
// leads to the next. Deleted rows lie in free blocks or before the content area, which are never
// read; a page freed of a row by secure deletion holds zeros there, which read as no cell.
void LeafReader::readUnpointedCells (const std::function<bool (const StoredRow&)>& onRow,
                                     const std::function<void (const DamagedCell&)>& onDamagedRow)
{
    const int usable = file.getUsableSize();
    const int h = leafPage == 1 ? 100 : 0;
    // A start of the content area inside the pointer array is damaged: the array ends it.
    const int contentStart = juce::jmax (be16 (leaf.data() + h + 5) == 0 ? 65536 : be16 (leaf.data() + h + 5),
                                         pointers + 2 * cellCount);
    if (contentStart >= usable)
        return;
    markCovered (0, contentStart);
    // The free blocks, as far as their chain reads: each begins after the one before.
    for (int block = be16 (leaf.data() + h + 1), steps = 0; block != 0 && steps < usable / 4; ++steps)
    {
        if (block < contentStart || block + 4 > usable)
            break;
        const int size = be16 (leaf.data() + block + 2);
        if (size < 4 || block + size > usable)
            break;
        markCovered (block, block + size);
        const int next = be16 (leaf.data() + block);
        if (next != 0 && next <= block + size)
            break;
        block = next;
    }
    DamagedCell damaged;
    for (int at = contentStart; at < usable;)
    {
        if (covered[(size_t)at])
        {
            ++at;
            continue;
        }
        // An uncovered stretch begins here: a cell begins at it or a few fragment bytes after.
        bool found = false;
        for (int start = at; start < juce::jmin (at + 4, usable) && !found; ++start)
        {
            int end = 0;
            if (covered[(size_t)start])
                continue;
            const bool read = readCellAt (start, row, damaged, end);
            // A cell whose own bytes read but not its row (its overflow chain, taken for no
            // pointer's cell, or its record): lost and counted, and the next one follows it.
            // Fewer than four bytes are a fragment (a larger gap would be a free block), never a cell.
            if (end < start + 4 || end > usable)
                continue;
            bool free = true;
            for (int i = start; i < end && free; ++i)
                free = !covered[(size_t)i];
            if (!free)
                continue;
            markCovered (start, end);
            found = true;
            at = end;
            if (!read)
            {
                if (onDamagedRow != nullptr)
                    onDamagedRow (damaged);
            }
            else if (!onRow (row))
                return;
        }
        if (!found)
        {
            // Not a cell: nothing tells where the next one begins; go on at the next known one.
            while (at < usable && !covered[(size_t)at])
                ++at;
        }
    }
}

bool LeafReader::rowIdRange (juce::uint32 page, juce::int64& lowest, juce::int64& highest, int& cells)
{
    if (!loadLeaf (page))
        return false;
    const int usable = file.getUsableSize();
    bool found = false;
    cells = cellCount;
    for (int i = 0; i < cellCount; ++i)
    {
        const int offset = cellOffset (i);
        LeafCell cell;
        if (offset == 0 || !LeafCell::read (leaf.data(), offset, usable, maxPayloadIn (file), cell))
            continue;
        lowest = found ? juce::jmin (lowest, cell.rowId) : cell.rowId;
        highest = found ? juce::jmax (highest, cell.rowId) : cell.rowId;
        found = true;
    }
    return found;
}

} // namespace tw
