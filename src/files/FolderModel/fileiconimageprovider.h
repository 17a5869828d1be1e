#pragma once
// The "fileiconimage" images of the in-app file dialogs: a folder or a page, drawn at the size
// asked. Owned by the QML engine it is added to; the engine may call it from its loader threads.

#include <QQuickImageProvider>

class FileIconImageProvider : public QQuickImageProvider {
public:
    // Sizes asked beyond this are drawn at this size.
    static constexpr int MaximumSide = 512;
    static constexpr int DefaultSide = 64;

    FileIconImageProvider();

    // id: a row's "fileIcon" or a folder path; only the file row's id draws a page.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static QImage folderImage(const QSize& size);
    static QImage fileImage(const QSize& size);
};
