#include "PreviewImageAccessible.h"

#include <QAccessibleWidget>

#include "PreviewImage.h"

namespace {

// A plain widget reads as a "filler" to screen readers, which pass it by: the
// preview is a picture, and says which.
class PreviewImageAccessible : public QAccessibleWidget {
public:
    explicit PreviewImageAccessible(PreviewImage* preview) : QAccessibleWidget(preview, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Description || !widget()->accessibleDescription().isEmpty())
            return QAccessibleWidget::text(t);
        // Read when asked: a run shows thousands of pictures a second, and
        // telling each one would flood the accessibility bus.
        const orrindale::HeaderPicture& picture = static_cast<const PreviewImage*>(widget())->picture();
        if (picture.Empty())
            return QStringLiteral("No picture");
        return QStringLiteral("Header picture, %1 by %2 pixels").arg(picture.Width()).arg(picture.Height());
    }
};

}  // namespace

QAccessibleInterface* CreatePreviewImageAccessible(const QString& className, QObject* object)
{
    auto* preview = qobject_cast<PreviewImage*>(object);
    if (!preview || className != QLatin1String(PreviewImage::staticMetaObject.className()))
        return nullptr;
    // Qt's accessibility keeps the interface and deletes it with the preview.
    return new PreviewImageAccessible(preview);
}
