// The common base of the tuning tree's branches and leaves: the editor's opened and active
// flags and the operations every node answers. It owns no children and no values.
#pragma once

#include "CRowRef.h"

#include <cstdio>
#include <string>

namespace TuningControl {

class CTextCanvas;
struct CDrawSettings;

class CNode
{
public:
    virtual bool IsLeaf() const = 0;
    virtual void SetOpened(bool opened);
    virtual bool IsOpened() const;
    // The rows this node takes in the editor's list (0 when hidden).
    virtual int GetRowCount() const = 0;
    // Row index counted from this node's own row; path is this node's dotted path.
    virtual CRowRef GetRow(int index, const std::string& path) = 0;
    // The editor's rows of this node (row numbered as the editor lists them) into the text
    // batch, those within the rows shown around the selected row; background rectangles are
    // drawn at once. details: the selected row shows its step and bounds.
    virtual void Draw(CTextCanvas& canvas, const CDrawSettings& settings, int row, int depth, const std::string& name,
                      int selectedRow, bool details) const = 0;
    // The values-file lines of this node and everything below it.
    virtual void WriteValues(std::FILE* file, const std::string& path) const = 0;
    virtual void WriteOpenedPaths(std::FILE* file, const std::string& path) const = 0;
    virtual bool IsDisabled() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void Disable() = 0;
    virtual void SetFilterMatch(bool match) = 0;
    virtual ~CNode() = default;

    void SetActive(bool active) { m_bActive = active; }
    bool IsActive() const { return m_bActive; }

protected:
    CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // A child's path: its name below the root, else parent path + "." + name.
    static std::string ChildPath(const std::string& parentPath, const std::string& name);

    bool m_bOpened = false;
    bool m_bActive = false;
};

} // namespace TuningControl
