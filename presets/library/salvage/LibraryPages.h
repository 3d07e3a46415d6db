#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace tw
{

// A library file read page by page by this program itself, not through SQLite: what a salvage
// needs of a file whose trees cannot all be walked, or that SQLite will not open at all. The file
// is read where it lies, a few pages at a time, whatever its size; nothing is ever written to it.
// Every structure read from it is checked against the page it lies on: a damaged page reads as
// damaged, never past its end. One object per thread.

// A stored value as its record holds it.
struct StoredValue
{
    enum class Type : juce::uint8
    {
        null,
        integer,
        real,
        text,
        blob
    };
    Type type = Type::null;
    juce::int64 integer = 0;
    double real = 0.0;
    std::string_view bytes; // a text's or a blob's bytes, in the row's payload
};

// One row of a table leaf page: its rowid and its values, valid until the next row is read into
// the same object.
struct StoredRow
{
    juce::int64 rowId = 0;
    std::vector<StoredValue> values;
    std::vector<juce::uint8> payload;
};

// The file's pages. The page size is an intact header's (its fixed fields as SQLite writes them),
// else the smallest size whose page boundaries begin a b-tree page nearly as often as any size's
// do; a last page cut short reads as if padded with zeros, and so does every page past the end of
// the file, but no row is read from those zeros (getPresentBytes).
class LibraryFile
{
public:
    // nullptr when the file cannot be opened or holds less than a header.
    static std::unique_ptr<LibraryFile> open (const juce::File& file);
    ~LibraryFile();

    int getPageSize() const noexcept { return pageSize; }
    // The bytes of a page that hold b-tree content (the page size less the bytes reserved at the
    // end of each page).
    int getUsableSize() const noexcept { return usableSize; }
    juce::uint32 getPageCount() const noexcept { return pages; }

    // How many of the page's bytes the file holds: the page size, less for a last page cut short,
    // 0 past the end.
    int getPresentBytes (juce::uint32 page) const noexcept;

    // Whether the header's fixed fields are those SQLite writes: its counts can be believed.
    bool hasIntactHeader() const noexcept { return headerIntact; }

    // Reads `count` pages from `first` on into out (count * page size bytes).
    void read (juce::uint32 first, juce::uint32 count, juce::uint8* out) const;

    // The freelist as the header names it: its first trunk page and its length in pages (neither
    // checked).
    juce::uint32 getFreelistTrunk() const noexcept { return freelistTrunk; }
    juce::uint32 getFreelistPages() const noexcept { return freelistPages; }

private:
    LibraryFile (int descriptor, juce::int64 size);
    void readBytes (juce::int64 offset, juce::int64 count, juce::uint8* out) const;
    int findPageSize (bool intactHeader) const;
    int findReservedBytes (int stated) const;

    int descriptor = -1;
    bool headerIntact = false;
    juce::int64 fileSize = 0;
    int pageSize = 4096, usableSize = 4096;
    juce::uint32 pages = 0;
    juce::uint32 freelistTrunk = 0, freelistPages = 0;

    JUCE_DECLARE_NON_COPYABLE (LibraryFile)
};

// Rowids are compared as stretches (after, upTo]: rowids above `after` up to `upTo` included,
// either end unbounded.
struct KeyStretch
{
    static constexpr juce::int64 unbounded = std::numeric_limits<juce::int64>::min();
    juce::int64 after = unbounded, upTo = unbounded;

    bool hasLowerBound() const noexcept { return after != unbounded; }
    bool hasUpperBound() const noexcept { return upTo != unbounded; }
    bool contains (juce::int64 rowId) const noexcept
    {
        return (!hasLowerBound() || rowId > after) && (!hasUpperBound() || rowId <= upTo);
    }
};

// A table leaf reached by a walk, with the stretch of rowids its parents give it.
struct WalkedLeaf
{
    juce::uint32 page = 0;
    KeyStretch keys;
};

// A page a walk could not read where its parent points: what lay there is lost to the walk.
struct WalkHole
{
    enum class Level : juce::uint8
    {
        leaf,     // its intact siblings are leaves: it held rows
        interior, // its intact siblings are interior pages: it held only pointers
        unknown   // a root, or no sibling reads
    };
    juce::uint32 page = 0;
    KeyStretch keys;
    Level level = Level::unknown;
    // Neighbouring pointers of one interior page past the end of the file (or to no page) stand
    // as one hole: the pages they name, none of which the file holds.
    juce::uint32 pages = 1;
};

// What walking one tree of table pages found: its leaves in rowid order and its holes.
struct TreeWalk
{
    juce::uint32 root = 0;
    std::vector<WalkedLeaf> leaves;
    std::vector<WalkHole> holes;
    int interiorPages = 0;
};

// What each page of the file is and which tree, if any, holds it.
class PageMap
{
public:
    // shouldStop is asked between pages, at least every few milliseconds of reading: once it says
    // so, every later look at the file ends at once (wasStopped()).
    PageMap (const LibraryFile& file, std::function<bool()> shouldStop = {});

    // Looks at every page once, front to back. False when stopped.
    bool scan();

    bool wasStopped() const noexcept { return stopped; }
    // Asks shouldStop, at most once per few pages read; true once it said so.
    bool stopRequested();

    // Walks the tree of table pages from root, in rowid order, taking each page it reaches (and
    // the overflow pages of its rows) for `owner` (1 or more). A page that is no table page, lies
    // outside the file, is free or is another tree's already is a hole; so is an interior page
    // whose keys do not rise within the stretch its parent gives it, and a leaf whose rows are not
    // those its parents point to (most of its rowids outside their stretch, or, where `columns`
    // is given, most of its records holding another number of values): a pointer damaged into
    // another page's number takes nothing from the tree that page belongs to. The first page is
    // only ever the schema's root. Each overflow page is taken for the one cell whose chain
    // reaches it first; a page two chains reach belongs to neither (isOverflowOf).
    TreeWalk walk (juce::uint32 root, int owner, int columns = 0);

    // Whether the overflow page was taken for a chain of leaf page `leaf` and for no other.
    bool isOverflowOf (juce::uint32 page, juce::uint32 leaf) const noexcept
    {
        return page < overflowLeaf.size() && overflowLeaf[page] == leaf && leaf != 0;
    }

    // The pages taken as free, and whether no page may be free beyond them: the freelist read
    // whole, or a header that says nothing is free.
    int countFreePages() const noexcept;
    bool isFreelistKnown() const noexcept { return freelistKnown; }

    // Takes the pages of the freelist as the header names it, when the whole list reads and is as
    // long as the header says. False (and nothing taken) otherwise.
    bool takeFreelist();
    // Takes the pages of every page that looks like a freelist trunk (no b-tree page, listing
    // pages of the file no tree holds): the freelist when the header no longer names it. A page
    // taken wrongly is only left unread. Free pages whose trunk is damaged are not found so: the
    // library frees pages with secure deletion, they hold nothing.
    void takeFreelistTrunks();

    // Table pages no tree holds and no intact interior page no tree holds points to: where the
    // trees of pages no schema entry reaches begin (a tree whose parent is damaged, a table whose
    // schema entry is lost). An interior page that does not read whole (its keys not rising, a
    // cell outside its page) points nowhere: its children begin trees of their own.
    std::vector<juce::uint32> findOrphanRoots();

    // The table leaves with rows that no tree holds and no freelist names, after every walk: each
    // is read on its own (a leaf whose parent points elsewhere, one in a loop of interior pages).
    std::vector<juce::uint32> findUnreadLeaves();

    // Pages that are neither b-tree pages nor free nor reached as overflow: damaged pages, and
    // the overflow pages of rows on them. Those that are the pages of holes are left out.
    int countDamagedPages (const std::vector<juce::uint32>& holePages) const;

private:
    enum Owner : juce::int32
    {
        nobody = 0,
        freePage = -1
    };
    enum class Kind : juce::uint8
    {
        other, // no b-tree page: damaged, an overflow page, a free page
        tableLeaf,
        emptyTableLeaf,
        tableInterior,
        indexPage,
        unused // the page SQLite never uses (it holds the byte range of its file locks)
    };

    int visit (TreeWalk& walk, juce::uint32 page, KeyStretch keys, int depth, int owner, int columns);
    bool isLeafOfPath (const juce::uint8* data, juce::uint32 page, const KeyStretch& keys, int columns) const;
    void takeOverflow (const juce::uint8* leaf, juce::uint32 page, int owner);
    void readPage (juce::uint32 page, std::vector<juce::uint8>& buffer) const;

    const LibraryFile& file;
    std::function<bool()> shouldStop;
    bool stopped = false, freelistKnown = false;
    juce::uint32 readsSinceAsked = 0;
    std::vector<Kind> kinds;
    std::vector<juce::int32> owners;
    std::vector<juce::uint32> overflowLeaf; // the leaf page whose chain took it, kContested when two did
    std::vector<std::vector<juce::uint8>> buffers; // one page per level of a walk
    std::vector<juce::uint8> scratch;
};

// A cell that did not read: its rowid when that much of it read.
struct DamagedCell
{
    bool rowIdKnown = false;
    juce::int64 rowId = 0;
};

// Reads the rows of table leaf pages, overflow included. A row reads only when every byte of it
// lies in the file and on its own pages: its leaf, and the overflow pages the page map took for
// that leaf's chains, each once, exactly as many as its size claims, the last one ending the chain.
// Each cell stands alone: one that does not read costs its own row only. Work and memory are
// bounded by the pages read, never by what a cell claims.
class LeafReader
{
public:
    LeafReader (const LibraryFile& file, const PageMap& map);

    // Calls onRow (const StoredRow&) for each row of the table leaf page, in the order of its
    // cells, and onDamagedRow for each cell that does not read, and for each pointer that repeats
    // another's (the cell it pointed to is lost). Then the cells of its content area that no
    // pointer names (a damaged cell count or pointer) are read the same way, found where each one
    // ends. False when the page is no table leaf. onRow returns false to stop.
    bool read (juce::uint32 page, const std::function<bool (const StoredRow&)>& onRow,
               const std::function<void (const DamagedCell&)>& onDamagedRow = {});

    // The lowest and highest rowid of a table leaf page's rows; false for an empty or unreadable one.
    bool rowIdRange (juce::uint32 page, juce::int64& lowest, juce::int64& highest, int& cells);

private:
    bool loadLeaf (juce::uint32 page);
    // Where cell `index` of the loaded leaf lies, or 0 when that is outside its cell area.
    int cellOffset (int index) const;
    // Reads the cell at `offset` of the loaded leaf; cellEnd: where its bytes on the page end.
    bool readCellAt (int offset, StoredRow& row, DamagedCell& damaged, int& cellEnd);
    void readUnpointedCells (const std::function<bool (const StoredRow&)>& onRow,
                             const std::function<void (const DamagedCell&)>& onDamagedRow);
    void markCovered (int from, int to);

    const LibraryFile& file;
    const PageMap& map;
    juce::uint32 leafPage = 0;
    std::vector<juce::uint8> leaf, overflow;
    std::vector<bool> seen;    // the cell offsets of the loaded leaf read so far
    std::vector<bool> covered; // the bytes of the loaded leaf that a cell read or a free block holds
    int cellCount = 0, pointers = 0;
    StoredRow row;
};

} // namespace tw
