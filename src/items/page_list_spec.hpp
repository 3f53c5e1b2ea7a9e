// page_list_spec.hpp
//
// PageListSpec: the settings of one build (file-name filters, page ranges,
// accepted bit depths, folder depth, count limits, information switches) and
// the interpreter of settings lines of the form "Tag=value". It is the
// one place where settings change: the configuration turns its XML into such
// lines, the build driver starts the walk of a source with one "Path=" or
// "File=" line, and the walk reads the settings held here.
//
// Not for: the tree or the document (path_nodes.hpp), the page-range text
// itself or the reading of list text (their own modules). The class is
// internal to the component; hosts never see it.
//
// Where the members are defined, one topic per file:
//   page_list_spec.cpp        the constructor (Class_Initialize) and Init
//   page_list_spec_lines.cpp  AddNode, SubToken, SubTokenCol, SplitToCollection, ParseLine
//   page_list_spec_pages.cpp  ParsePageSpec, BuildPageList
//   page_list_spec_text.cpp   CreateFromString, CreateFromFile, SaveToFile, ParseSpec
//   page_list_spec_walk.cpp   ProcessDir
//   page_list_spec_files.cpp  ProcessFile, ProcessPage
//
// Ownership and lifetimes: a PathNodes tree owns its PageListSpec through a
// shared_ptr; oPathNodes is a non-owning back reference (a weak_ptr), so a
// settings object never keeps its tree alive and reads null once the tree is
// gone. The six lists are members: they exist as long as the object and Init
// only empties them. The timers are shared_ptrs, null until first use: the
// code that first runs one makes it (std::make_shared). The walk methods take
// their node arguments by value, so each call holds its own reference and a
// callback that starts a nested build on the same tree cannot free the node
// under it.
//
// Every setting is a public member: the lines, the walk, the file and page
// processing and the configuration all read and write them. The members that
// were private settings of the original class are grouped below the public
// fields; they are public here only so that the topic files above can share them.
//
// Thread rules: used on the thread that made it. Init reads the calling
// thread's engine information object (runtime/thread_state.hpp); the walk
// reads the thread's cancel flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oxitems/object.hpp"
#include "util/ordered_list.hpp"
#include "util/timers.hpp"

namespace oxitems {

class PathNode;
class PathNodes;

// The value of dMinPdfWidth and dMinPdfHeight that means "not set".
inline constexpr double kMinPdfNotSet = -98765;

class PageListSpec : public virtual Object {
 public:
  // Class_Initialize: SpecStr = "", then Init. Fails with 91 when the calling
  // thread has no engine information object, and with the engine's own error
  // when its settings object refuses a value; no object is made then.
  PageListSpec();
  ~PageListSpec() override;
  PageListSpec(const PageListSpec&) = delete;
  PageListSpec& operator=(const PageListSpec&) = delete;

  // ---- Public fields (defaults are those Init sets, unless noted) ----

  std::string SpecStr;                  // multi-line settings text; "" at creation, Init leaves it
  std::weak_ptr<PathNodes> oPathNodes;  // the tree AddNode adds to; set by PathNodes.Init/Build
  bool bTiffInfo = true;                // graft the engine's TIFF answers on file and page elements
  bool bFileInfo = true;                // file times and size on file elements
  bool bFolders = true;                 // set by the configuration; read by no operation
  bool bIclInfo = true;                 // graft the engine's ICL file answer
  bool bIclItemInfo = true;             // ICL item information
  bool bIclImageInfo = true;            // ICL image information per page
  bool bHashInfo = false;               // ask the engine for hash information; nothing sets it
  bool bTimeInfo = false;               // write TimeMS attributes
  bool bCheck = false;                  // this build groups checks (set per build)

  // ---- Settings shared by the lines, the walk and the file processing ----

  bool bContinue = true;  // the walk may go on; cleared by a count limit
  bool bBw = true;        // accept 1-bit pages
  bool bGs = true;        // accept 8-bit pages
  bool bColor = true;     // accept 24-bit pages
  bool bSub = true;       // descend into sub-folders at all

  OrderedList<std::string> cIncl;        // file-name patterns to gather ("Incl=" appends)
  OrderedList<std::string> cExcl;        // file-name patterns to remove ("Excl=" appends)
  OrderedList<std::string> cPrefixSkip;  // name prefixes to skip
  OrderedList<std::string> cSuffixSkip;  // name suffixes to skip
  OrderedList<int32_t> cPagesStart;      // page ranges: item i of both lists is range i,
  OrderedList<int32_t> cPagesEnd;        // the two always of one length

  int32_t nLevelLimit = 0;  // deepest folder level entered; 0 no limit
  int32_t nMaxDirs = 0;     // folder limit; 0 none
  int32_t nMaxFiles = 0;    // file limit; 0 none
  int32_t nMaxPages = 0;    // page limit; 0 none

  double dMinPdfWidth = kMinPdfNotSet;   // handed to the engine by Init only
  double dMinPdfHeight = kMinPdfNotSet;  // handed to the engine by Init only

  // Phase timers: null until first use; Init leaves them alone.
  std::shared_ptr<CPerfTimer> oPagesTimer;
  std::shared_ptr<CPerfTimer> oFilesTimer;
  std::shared_ptr<CPerfTimer> oIclItemsTimer;
  std::shared_ptr<CPerfTimer> oTotalTimer;
  // The running timer of the file in hand: replaced by a new, started timer
  // before each file's node is made; read for the file's TimeMS. Null at first.
  std::shared_ptr<CHighPerfTimer> oFileTimer;

  // ---- Settings text ----

  // CreateFromString sets SpecStr to `sStr`; nothing is parsed.
  void CreateFromString(const std::string& sStr);
  // CreateFromFile and SaveToFile do nothing: no file is read or written.
  void CreateFromFile(const std::string& sFile);
  void SaveToFile(const std::string& sFile);

  // ---- Tree, settings reset, whole texts ----

  // AddNode returns oPathNodes' AddPathNode(oParent, oName, eType), or null
  // when the settings object has no tree. Errors of AddPathNode (457 for a
  // second child of one name under one parent) reach the caller.
  std::shared_ptr<PathNode> AddNode(std::shared_ptr<PathNode> oParent, const std::string& oName,
                                    int32_t eType);

  // Init resets every setting to its default (the member initialisers above),
  // empties the six lists, and hands the engine its four settings, each on an
  // options object fetched anew: OptionA(1), OptionB(0), MinPdfHeight and
  // MinPdfWidth (both the "not set" value, just reset). Leaves SpecStr,
  // oPathNodes and the timers alone. Fails with 91 when the calling thread has
  // no engine information object (or it gives no options object); an error of
  // the engine passes through, with the flags and numbers already reset and the
  // lists not yet emptied.
  void Init();

  // ParseSpec runs Init, then the lines of `sListSpec` (of SpecStr when it is
  // "") through ParseLine with `oNode` as the parent of the nodes that "Path="
  // and "File=" lines make, and appends the phase timings to the log.
  void ParseSpec(const std::string& sListSpec, std::shared_ptr<PathNode> oNode);

  // ---- Lines ----

  // SplitToCollection appends the trimmed, non-empty items of `text` split at
  // `sSep` to `list`; with `bClean` the items "clean", "empty" and "clear"
  // empty the list instead.
  void SplitToCollection(const std::string& text, OrderedList<std::string>& list,
                         const std::string& sSep, bool bClean);
  // ParsePageSpec empties both lists and fills them with the ranges of
  // `sPageSpec`; returns true.
  bool ParsePageSpec(OrderedList<int32_t>& PagesStart, OrderedList<int32_t>& PagesEnd,
                     const std::string& sPageSpec);
  // BuildPageList empties `Pages` and fills it with the page numbers that the
  // ranges select from a file of `nPageCnt` pages; returns how many.
  int32_t BuildPageList(OrderedList<int32_t>& Pages, const OrderedList<int32_t>& PagesStart,
                        const OrderedList<int32_t>& PagesEnd, int32_t nPageCnt);
  // SubToken returns the rest of the space-trimmed line after `sTag` when the
  // line begins with it (case aside), else "".
  std::string SubToken(const std::string& sLine, const std::string& sTag);
  // SubTokenCol returns SubToken's value split at ";" into a new list
  // (empty items left out); an empty list when the tag is absent.
  OrderedList<std::string> SubTokenCol(const std::string& sLine, const std::string& sTag);
  // ParseLine carries out one line; `oNode` is the parent of the nodes that
  // "Path=" and "File=" make. False only for an "exit" line.
  bool ParseLine(const std::string& sLine, std::shared_ptr<PathNode> oNode);

  // ---- Walk ----

  // ProcessPage lists page `nPage` of `fileName` under `oNode` when its bit
  // depth is accepted; returns 0.
  int32_t ProcessPage(const std::string& fileName, int32_t nPage, std::shared_ptr<PathNode> oNode);
  // ProcessFile makes the ICL item and page nodes of the file node `oNode`;
  // returns the file's page count, 0 when it has none or failed.
  int32_t ProcessFile(const std::string& fileName, std::shared_ptr<PathNode> oNode);
  // ProcessDir walks the folder `sPath` whose node is `oNode`; returns 0.
  int32_t ProcessDir(const std::string& sPath, std::shared_ptr<PathNode> oNode);
};

}  // namespace oxitems
