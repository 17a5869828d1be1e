#pragma once

#include <QWindow>
#include <QtGlobal>

#include <map>
#include <optional>
#include <utility>

// The window manager's title bar attributes (immersive dark mode, caption, caption text and
// border colours), set on a native window with a 4-byte value and answered with a result code
// (0 success, negative failure). This desktop draws its own title bars: the attributes are
// recorded per window and always succeed. Main thread; a test may install a scripted setter.
namespace TitleBarAttribute {
constexpr quint32 UseImmersiveDarkMode = 20;
constexpr quint32 BorderColor = 34;
constexpr quint32 CaptionColor = 35;
constexpr quint32 TextColor = 36;
// Asks for the window manager's own colour.
constexpr quint32 ColorDefault = 0xFFFFFFFF;
} // namespace TitleBarAttribute

class TitleBarAttributes {
public:
    virtual ~TitleBarAttributes() = default;
    virtual qint32 DwmSetWindowAttribute(WId window, quint32 attribute, quint32 value) = 0;

    static TitleBarAttributes& Current();
    // Installs a setter (not owned; null restores the recorder).
    static void Install(TitleBarAttributes* setter);
};

// Keeps the last value of each attribute of each window.
class RecordedTitleBarAttributes : public TitleBarAttributes {
public:
    qint32 DwmSetWindowAttribute(WId window, quint32 attribute, quint32 value) override;
    // The last value set, or none.
    std::optional<quint32> Value(WId window, quint32 attribute) const;

private:
    std::map<std::pair<WId, quint32>, quint32> values;
};
