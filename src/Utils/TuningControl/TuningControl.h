// The application's tuning values: the tree of named floats, its loading from the values text,
// parameter requests that hand out live pointers, links that call code when values change,
// path rules that let like objects share parameters, and the on-screen editor that browses,
// filters, edits, draws and saves the tree. Runs on the main thread only; it owns the tree and
// its copies of the link functions, never the change handler or the text batch it draws into.
#pragma once

#include "BoundedExpression.h"
#include "CBranch.h"
#include "CChangeHandler.h"
#include "CDrawSettings.h"
#include "CLeaf.h"
#include "CPathFinder.h"
#include "CStructLoader.h"
#include "CTextCanvas.h"
#include "CValue.h"
#include "CVisibleFilter.h"

#include <boost/function.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TuningControl {

using Function1 = boost::function<void(float)>;
using Function2 = boost::function<void(float, float)>;
using Function3 = boost::function<void(float, float, float)>;
using Function4 = boost::function<void(float, float, float, float)>;
using Function5 = boost::function<void(float, float, float, float, float)>;

// The entries of the link tables: a function, all the paths whose values it receives, and the
// object whose lifetime the function depends on (null when it depends on none).
struct CLink1
{
    Function1 m_Function;
    const void* m_pOwner;
};

struct CLink2
{
    Function2 m_Function;
    std::array<std::string, 2> m_Paths;
    const void* m_pOwner;
};

struct CLink3
{
    Function3 m_Function;
    std::array<std::string, 3> m_Paths;
    const void* m_pOwner;
};

struct CLink4
{
    Function4 m_Function;
    std::array<std::string, 4> m_Paths;
    const void* m_pOwner;
};

struct CLink5
{
    Function5 m_Function;
    std::array<std::string, 5> m_Paths;
    const void* m_pOwner;
};

// A full-match expression over paths and what the matching paths become.
struct CPathRule
{
    CBoundedExpression m_Expression;
    std::string m_strReplacement;
};

class TuningControl
{
public:
    // The id of the built-in values text, a resource of type "CONTROLFILE".
    static constexpr int kBuiltInValuesId = 108;

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // The values text. Every load ends by opening the root branch.
    bool ParseLine(const std::string& line, LoadMode mode);
    bool LoadFromResource();
    bool LoadValues(const char* fileName, int resourceId, LoadMode mode);
    bool LoadFromFile(const char* fileName, LoadMode mode);
    bool LoadFromText(const std::string& text, LoadMode mode);

    // Parameters. Requests never fail: missing parameters are created.
    bool HasParameter(const std::string& path);
    float* GetLiveValue(const std::string& path);
    float* RegisterParameter(float defaultValue, const std::string& path);
    CValue& GetParameterValue(float defaultValue, const std::string& path);
    std::vector<float*> GetLivePointers(const std::string& path);
    // A value differs from its loaded number anywhere in the tree (shown or hidden by the
    // filter), or the editor inserted, removed or disabled values or changed a step.
    bool HasChanges() const;

    // Links: each is called once at once and again whenever one of its paths changes. A link
    // whose function reaches into an object names that object as its owner, and the owner
    // removes its links with RemoveLinksOf before it goes.
    void AddParameterLink(const std::string& path, const Function1& function, const void* owner = nullptr);
    void AddParameterLink2(const std::string& path1, const std::string& path2, const Function2& function,
                           const void* owner = nullptr);
    void AddParameterLink3(const std::string& path1, const std::string& path2, const std::string& path3,
                           const Function3& function, const void* owner = nullptr);
    void AddParameterLink4(const std::string& path1, const std::string& path2, const std::string& path3,
                           const std::string& path4, const Function4& function, const void* owner = nullptr);
    void AddParameterLink5(const std::string& path1, const std::string& path2, const std::string& path3,
                           const std::string& path4, const std::string& path5, const Function5& function,
                           const void* owner = nullptr);
    // Removes the entries of every table stored under the paths the expression selects.
    void RemoveLinks(const std::string& expression);
    // Removes every link of the owner, under all of its paths; a null owner removes nothing.
    void RemoveLinksOf(const void* owner);
    // How many links of every kind exist: a binding that must happen once shows in it.
    std::size_t GetLinkCount() const
    {
        return m_Links1.size() + m_Links2.size() + m_Links3.size() + m_Links4.size() + m_Links5.size();
    }

    // Notifications.
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    void NotifyEdited(float value, const std::string& path);
    void NotifyChanged(const std::string& path);
    void NotifyAll();

    // Path rules: our own code's expressions, whose groups the replacement takes.
    void AddPathRule(const std::string& expression, const std::string& replacement);
    std::string MapPath(const std::string& path) const;

    // The editor. Keys are virtual-key codes; Ctrl and Shift are read from the thread's
    // keyboard state. Every key but X is ignored while "Tuning.EnableDraw" is 0.
    void OnKey(int code);
    // The header and every listed row within the rows shown into the canvas (its line height
    // spaces the rows); the background rectangles are drawn at once.
    void Draw(CTextCanvas& canvas, const CDrawSettings& settings);
    void DrawHeader(CTextCanvas& canvas, const CDrawSettings& settings);
    void MoveSelection(int delta);
    // Opens the branches on the way and selects the row of the path (valueIndex: an array
    // leaf's element, -1 its own row); no segments keep the row number.
    void SelectPath(const std::vector<std::string>& segments, int valueIndex);
    void SetAllOpened(bool opened);
    // Writes the tree to fileName + ".tmp" and puts it in place of the file; only then do the
    // backups move: ".bak1" to ".bak5" shift (the oldest dropped) and the previous file becomes
    // ".bak1". False, with a log line, when the new file is not in place; the file and every
    // backup are then as they were, and a completely written new file stays in the ".tmp"
    // file. True clears HasChanges; a backup step that fails stops the rotation with a log
    // line, and the previous file then stays in fileName + ".old".
    bool Save(const char* fileName);
    void WriteSelectedPath(std::FILE* file) const;
    // The draw settings from the tuning values under prefix ("Tuning." reads
    // "Tuning.Colors.Leaves.r" and so on); missing values are created.
    CDrawSettings BuildDrawSettings(const std::string& prefix);

    const CRowRef& GetSelection() const { return m_Selection; }
    int GetSelectedRow() const { return m_nSelectedRow; }
    bool GetDetails() const { return m_bDetails; }

    // Layout shared by the rows of branches and leaves. One row's prefix and name at its
    // place, with its background; returns where the name ends.
    static float DrawLine(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth,
                          const std::string& name, const std::string& prefix, const float colour[4], int selectedRow);
    static float LineHeight(const CTextCanvas& canvas);
    static float RowX(const CDrawSettings& settings, int depth);
    static float RowY(const CTextCanvas& canvas, const CDrawSettings& settings, int row, int selectedRow);
    // The colour itself, or for the selected row the colour plus the active-add colour.
    static void RowColour(const float colour[4], const CDrawSettings& settings, bool selected, float result[4]);
    // The background rectangle of a text line from x to end, when the settings ask for one.
    static void DrawBackground(CTextCanvas& canvas, const CDrawSettings& settings, float x, float y, float end,
                               float lineStep);

    CBranch& GetRoot() { return m_Root; }
    CStructLoader& GetLoader() { return *m_pLoader; }
    CPathFinder& GetPathFinder() { return *m_pPathFinder; }
    CVisibleFilter& GetVisibleFilter() { return *m_pVisibleFilter; }

private:
    struct TextLine
    {
        unsigned m_nNumber; // the line's number in its text, from 1
        std::string m_strText;
    };

    // Parses lines in order until one is not read; reports that one when asked to.
    bool ParseUntilFailure(const std::vector<TextLine>& lines, LoadMode mode, bool report);
    void FinishLoading();

    // The editor's key groups.
    void OnFilterKey(int code);
    void OnShiftDelete();
    void OnValueKey(int code, CLeaf& leaf, int valueIndex);
    // The selected leaf, or null for a branch row.
    CLeaf* SelectedLeaf() const;
    // Tells the program about an edit of the selected leaf.
    void NotifySelectionEdited(CLeaf& leaf);
    // Re-selects the selected node after the list changed.
    void ReselectSelection();

    // Calls a link with the live numbers of its paths, in path order.
    template <typename Link> void CallLink(const Link& link);
    template <typename Link, size_t... Index> void CallLink(const Link& link, std::index_sequence<Index...>);
    // Calls every link of two to five paths that is stored under path.
    void CallMultiPathLinks(const std::string& path);
    // Stores the link under each of its paths, then calls it once.
    template <typename Link, size_t... Index>
    void AddLink(Link link, std::multimap<std::string, Link>& table, std::index_sequence<Index...>);

    CBranch m_Root;
    CChangeHandler* m_pChangeHandler = nullptr;
    std::multimap<std::string, CLink1> m_Links1;
    std::multimap<std::string, CLink2> m_Links2;
    std::multimap<std::string, CLink3> m_Links3;
    std::multimap<std::string, CLink4> m_Links4;
    std::multimap<std::string, CLink5> m_Links5;
    std::vector<CPathRule> m_PathRules;
    std::unique_ptr<CStructLoader> m_pLoader;
    std::unique_ptr<CPathFinder> m_pPathFinder;
    std::unique_ptr<CVisibleFilter> m_pVisibleFilter;
    CRowRef m_Selection;
    int m_nSelectedRow = 0;
    bool m_bDetails = true;
    // The editor changed the tree in a way the values alone do not show.
    bool m_bEdited = false;
};

} // namespace TuningControl
