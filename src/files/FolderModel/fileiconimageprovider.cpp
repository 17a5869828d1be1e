/*
 * Paints the two icons of the file dialogs, a folder and a page, at request time instead of
 * loading them from image files. A request first settles a bounded size, then the id picks the
 * drawing, and every id other than the file row's yields the folder. Both drawings start from a
 * transparent canvas and take their coordinates as fractions of its sides. No state is kept
 * between calls.
 */
#include "FolderModel/fileiconimageprovider.h"

#include "FolderModel/filesystemlistmodel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QImage clearImage(const QSize& size)
{
    // QImage leaves new pixels uninitialised, so without the fill the area around the shape would
    // show garbage.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

FileIconImageProvider::FileIconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage FileIconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The size comes from the document: missing sides take the other's, and both stay bounded.
    int width = requestedSize.width() > 0 ? requestedSize.width() : requestedSize.height();
    int height = requestedSize.height() > 0 ? requestedSize.height() : requestedSize.width();
    if (width <= 0 || height <= 0)
        width = height = DefaultSide;
    // For example, 100x0 becomes 100x100, 0x0 becomes 64x64 and 2000x40 becomes 512x40.
    const QSize side(qMin(width, MaximumSide), qMin(height, MaximumSide));
    if (size)
        *size = side;
    return id == FileSystemListModel::FileIconId ? fileImage(side) : folderImage(side);
}

QImage FileIconImageProvider::folderImage(const QSize& size)
{
    QImage image = clearImage(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // The tab behind, then the folder's body over it.
    QPainterPath tab;
    tab.addRoundedRect(QRectF(w * 0.08, h * 0.18, w * 0.38, h * 0.2), w * 0.04, h * 0.04);
    painter.fillPath(tab, QColor(0xE0, 0x9A, 0x2E));
    QPainterPath body;
    body.addRoundedRect(QRectF(w * 0.08, h * 0.28, w * 0.84, h * 0.56), w * 0.06, h * 0.06);
    painter.fillPath(body, QColor(0xF5, 0xB7, 0x4A));
    return image;
}

QImage FileIconImageProvider::fileImage(const QSize& size)
{
    QImage image = clearImage(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fold is taken from the width on both axes, so its crease runs at 45 degrees even when
    // the image is not square. At 64x64 the page spans x 12.8 to 51.2 and the fold measures 12.8.
    const qreal w = size.width(), h = size.height();
    // A page with its top right corner folded down.
    const qreal left = w * 0.2, right = w * 0.8, top = h * 0.08, bottom = h * 0.92, fold = w * 0.2;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    painter.fillPath(page, QColor(0xFA, 0xFA, 0xFA));
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), qMax(1.0, w / 32)));
    painter.drawPath(page);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    painter.fillPath(corner, QColor(0xD0, 0xD0, 0xD0));
    painter.drawPath(corner);
    return image;
}
