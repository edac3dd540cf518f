/*
 * Puts the armed job on the session bus as two objects, an item and its menu, which a panel reads
 * and clicks. Each Show passes the job down to both objects first, then registers their paths if
 * needed, then asks for the item's bus name; once that name is owned, the watcher is told of it.
 * From then on a change travels as a signal, and the host reads the new properties back. Clicks
 * and menu picks come back up through one callback. The name's state and the wish to be shown are
 * kept apart, because the bus answers later and the job may be gone by then.
 */
#include "platform/tray/trayitem.h"

#include "platform/tray/dbusmenu.h"
#include "platform/tray/traypicture.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QtEndian>
#include <cstdio>
#include <utility>

namespace {

// A picture as the tray protocols carry it, (iiay): ARGB32 in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
    // Used through the lists by Show, where a new picture equal to the last one, pixels included,
    // sends no signal.
    bool operator==(const Pixmap&) const = default;
};
using Pixmaps = QList<Pixmap>;

// The tooltip, (sa(iiay)ss): an icon by name or by pictures, a title and a text.
struct ToolTip {
    QString iconName;
    Pixmaps icon;
    QString title;
    QString text;
    bool operator==(const ToolTip&) const = default;
};

} // namespace

// These specialise a Qt template, which is possible only at global scope, so the unnamed namespace
// closes before them and opens again after. Pixmaps needs no line of its own: Qt knows a QList of
// a declared type.
Q_DECLARE_METATYPE(Pixmap)
Q_DECLARE_METATYPE(ToolTip)

namespace {

// The fields and their order are the wire format: Qt works out the D-Bus signature by streaming a
// value through this operator, so a reordered or added field changes (iiay) and hosts no longer
// understand the picture.
QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

// Must read in exactly the order written above. qDBusRegisterMetaType demands both directions,
// even for a type that is only sent.
const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

// The list of pictures goes out as an array through QList's own operator, which calls Pixmap's for
// the elements; that gives the inner a(iiay).
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.icon << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.icon >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

// Converts to plain, not premultiplied, ARGB and writes the pixels row after row with no padding.
// A pixel 0x80FF0000 becomes the bytes 80 FF 00 00 on any machine. A null image gives 0 by 0 with
// no data.
Pixmap PixmapOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap pixmap{argb.width(), argb.height(), {}};
    // Four bytes a pixel: 32 by 32 takes 4096. The cast comes first so that the product is not
    // worked out in int.
    pixmap.data.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.data.data());
    for (int y = 0; y < argb.height(); ++y) {
        // The source is addressed by scan line, while out simply runs on from one row into the
        // next; the const call also avoids a detaching copy of the image.
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian(row[x], out);
    }
    return pixmap;
}

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/StatusNotifierItem/Menu");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The window's own caption: what panels list the item as.
const QString kTitle = QStringLiteral("Выход из Win-95");

// The longest label there is, for hosts that keep room for it.
const QString kLabelGuide = QStringLiteral("меньше минуты");

// The menu's ids: the informational first line, a separator, then the entries that act.
constexpr int kHeadlineId = 1;
constexpr int kSeparatorId = 2;
// An action's id is this plus its key: key 3 becomes id 13, and the menu's callback takes 10 off
// again. Ids below 10 are therefore free for lines that do nothing when picked.
constexpr int kActionIds = 10;

// Only the interface is given; Qt puts the node and the standard interfaces around it. Keep it in
// step with Properties(), which holds a value of the same type for each property here, and with
// handleMessage(), which answers the methods. Of the signals, Show sends NewIcon, NewToolTip and
// XAyatanaNewLabel.
const QString kIntrospection = QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconAccessibleDesc" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
    <signal name="XAyatanaNewLabel">
      <arg name="label" type="s"/>
      <arg name="guide" type="s"/>
    </signal>
  </interface>
)xml");

// Takes the error by value because it is altered: line breaks become spaces, so that one complaint
// stays one line on stderr.
void Complain(const QString& what, QString error)
{
    error.replace(u'\n', u' ');
    std::fprintf(stderr, "kyd32: the status icon %s: %s\n", qPrintable(what), qPrintable(error));
    std::fflush(stderr);
}

} // namespace

namespace platform {

// The item's object on the bus: what it shows, and the host's clicks.
class StatusItemObject : public QDBusVirtualObject {
public:
    // The picture is the tooltip's and stays the same for the object's life; the icon's pictures
    // are drawn anew in Show.
    StatusItemObject(QDBusConnection bus, Pixmaps picture, std::function<void(JobAction)> onAction)
        : bus_(std::move(bus)), picture_(std::move(picture)), onAction_(std::move(onAction))
    {
    }

    // Changes what is shown, and tells the hosts what changed.
    void Show(const JobStatus& status)
    {
        // One picture for each size, so that the host can choose the one that fits its panel.
        Pixmaps icon;
        for (const int size : kStatusPictureSizes)
            icon << PixmapOf(StatusPicture(status, size));
        // The first line becomes the title and the second the text. value() gives an empty string
        // where a line is missing, and a third line would not be shown.
        const QStringList words = StatusToolTip(status).split(u'\n');
        const ToolTip tip{{}, picture_, words.value(0), words.value(1)};
        const QString label = StatusLabel(status);
        const QString headline = StatusHeadline(status);
        // exchange stores the new value and hands back the old one, so the comparison is old
        // against new and the property is up to date before the signal makes a host read it.
        const bool newIcon = std::exchange(icon_, icon) != icon;
        // The exchange must stand left of the ||: after a true newIcon it would be skipped and the
        // old description kept. The description has no signal of its own, so a changed headline
        // under an unchanged picture sends NewIcon too, and a change of both sends it once.
        if (std::exchange(accessible_, headline) != headline || newIcon)
            Signal(QStringLiteral("NewIcon"));
        if (std::exchange(tip_, tip) != tip)
            Signal(QStringLiteral("NewToolTip"));
        // Unlike the other two signals this one carries the new values itself, so it is built here
        // and not by Signal().
        if (std::exchange(label_, label) != label) {
            QDBusMessage signal =
                QDBusMessage::createSignal(kItemPath, kItemInterface, QStringLiteral("XAyatanaNewLabel"));
            signal << label_ << kLabelGuide;
            bus_.send(signal);
        }
    }

    QString introspect(const QString&) const override { return kIntrospection; }

    // Answers property reads and method calls by hand. True means that an answer has been sent;
    // false leaves the message to Qt, so a branch must do one or the other, or the caller waits
    // until its call times out.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        const auto reply = [&](const QVariantList& values) {
            connection.send(message.createReply(values));
            return true;
        };
        if (message.interface() == kProperties) {
            // Built afresh for each request, so a read always gives what the last Show stored.
            const QVariantMap all = Properties();
            if (member == u"GetAll")
                return reply({all});
            // The value is wrapped in a QDBusVariant because Get must answer with type v: WindowId
            // goes out as a variant holding the int 0, not as a bare int.
            if (member == u"Get" && args.size() == 2 && all.contains(args[1].toString()))
                return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
            // Set is refused as read-only for whatever name it gives; a Get of an unlisted name or
            // any other member ends here as an unknown property.
            connection.send(message.createErrorReply(member == u"Set" ? QDBusError::PropertyReadOnly
                                                                      : QDBusError::UnknownProperty,
                                                     QStringLiteral("no such property to change")));
            return true;
        }
        // D-Bus lets a caller leave the interface out; such a call is matched by its member name
        // alone.
        if (!message.interface().isEmpty() && message.interface() != kItemInterface)
            return false; // Introspectable: Qt answers with introspect()
        const QString signature = message.signature();
        // The signature is compared as well, so an Activate with other arguments falls through to
        // the unknown-method answer. The click's position is not used. With this as the timer's
        // context, a click still waiting when the object is destroyed is dropped.
        if (member == u"Activate" && signature == u"ii") {
            // After the answer: the click may take the item away.
            QTimer::singleShot(0, this, [this] { onAction_(JobAction::Click); });
            return reply({});
        }
        // A middle click, the host's own menu request and the wheel do nothing.
        if ((member == u"SecondaryActivate" || member == u"ContextMenu") && signature == u"ii")
            return reply({});
        if (member == u"Scroll" && signature == u"is")
            return reply({});
        connection.send(
            message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
        return true;
    }

private:
    // For signals without arguments: the host learns only that something changed and asks for the
    // property itself.
    void Signal(const QString& name)
    {
        bus_.send(QDBusMessage::createSignal(kItemPath, kItemInterface, name));
    }

    // The types must match kIntrospection, hence the object path for Menu and the empty Pixmaps,
    // which still go out as a(iiay). fromValue is what carries our own types through their
    // registered operators.
    QVariantMap Properties() const
    {
        return {{QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
                {QStringLiteral("Id"), QStringLiteral("kyd32")},
                {QStringLiteral("Title"), kTitle},
                {QStringLiteral("Status"), QStringLiteral("Active")},
                {QStringLiteral("WindowId"), 0},
                {QStringLiteral("IconThemePath"), QString()},
                {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(kMenuPath))},
                {QStringLiteral("ItemIsMenu"), false},
                {QStringLiteral("IconName"), QString()},
                {QStringLiteral("IconPixmap"), QVariant::fromValue(icon_)},
                {QStringLiteral("IconAccessibleDesc"), accessible_},
                {QStringLiteral("OverlayIconName"), QString()},
                {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(Pixmaps())},
                {QStringLiteral("AttentionIconName"), QString()},
                {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(Pixmaps())},
                {QStringLiteral("AttentionMovieName"), QString()},
                {QStringLiteral("ToolTip"), QVariant::fromValue(tip_)},
                {QStringLiteral("XAyatanaLabel"), label_},
                {QStringLiteral("XAyatanaLabelGuide"), kLabelGuide}};
    }

    QDBusConnection bus_;
    Pixmaps picture_;
    std::function<void(JobAction)> onAction_;
    // From here down, what was shown last: the answer to property reads and the measure of what
    // changed. The first Show fills it before the object is put on the bus, so no host reads it
    // blank.
    Pixmaps icon_;
    QString accessible_;
    ToolTip tip_;
    QString label_;
};

std::vector<DBusMenuEntry> StatusMenuEntries(const JobStatus& status)
{
    std::vector<DBusMenuEntry> entries{{kHeadlineId, StatusHeadline(status), false, true, false},
                                       {kSeparatorId, {}, true, true, true}};
    // Every entry there is, always: the ones a job does not offer are hidden, so that the layout
    // stays the same while the job is armed.
    const std::vector<StatusAction> offered = StatusMenu(status);
    // Labels and order come from this full list; the job's own list decides only whether an entry
    // is shown, matched by key. An action the job lacks is still added, with shown false, and
    // keeps its id and place.
    for (const StatusAction& entry : StatusMenu(JobStatus{{}, {}, 0, true})) {
        const bool shown = std::ranges::find(offered, entry.key, &StatusAction::key) != offered.end();
        entries.push_back({kActionIds + static_cast<int>(entry.key), entry.label, true, shown, false});
    }
    return entries;
}

// Serves as both the service name and the interface name in Register().
const QString DBusStatusItem::kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Prepares the objects but puts nothing on the bus yet; that waits for the first Show. The process
// id makes the name unique: process 4321 asks for org.kde.StatusNotifierItem-4321-1.
DBusStatusItem::DBusStatusItem(const QIcon& picture, std::function<void(JobAction)> onAction)
    : bus_(QDBusConnection::sessionBus()),
      name_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      onAction_(std::move(onAction))
{
    // Once per process, and before a property holding one of these types can be sent: Qt cannot
    // marshal a type that it has not been told of.
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    (void)registered;
    Pixmaps tipPicture;
    // Without a picture the list stays empty and the tooltip has words only. 32 is the size asked
    // for; PixmapOf records the size that really came.
    if (!picture.isNull())
        tipPicture << PixmapOf(picture.pixmap(32).toImage());
    object_ = std::make_unique<StatusItemObject>(bus_, tipPicture, [this](JobAction key) { onAction_(key); });
    // The headline and the separator have ids 1 and 2 and so never reach the callback.
    menu_ = std::make_unique<DBusMenu>(bus_, kMenuPath, [this](int id) {
        if (id >= kActionIds)
            onAction_(static_cast<JobAction>(id - kActionIds));
    });
}

// Both paths are taken off the bus while object_ and menu_ still live, since the bus was given
// bare pointers to them.
DBusStatusItem::~DBusStatusItem()
{
    if (objectsOnBus_) {
        bus_.unregisterObject(kMenuPath);
        bus_.unregisterObject(kItemPath);
    }
}

// The order matters: contents first, then the paths, then the name, so that a host which sees the
// name finds a finished item. If registering the paths fails, no name is asked for and the next
// Show tries again.
void DBusStatusItem::Show(const JobStatus& status)
{
    object_->Show(status);
    menu_->SetEntries(StatusMenuEntries(status));
    wanted_ = true;
    // The paths stay registered through Hide, which gives back only the name, so a later Show
    // skips this.
    if (!objectsOnBus_) {
        objectsOnBus_ = bus_.registerVirtualObject(kItemPath, object_.get()) &&
                        bus_.registerVirtualObject(kMenuPath, menu_.get());
        if (!objectsOnBus_) {
            Complain(QStringLiteral("could not be shown"), bus_.lastError().message());
            return;
        }
    }
    // With a request on its way, its answer will do the registering; with the name owned, the
    // signals sent above are enough.
    if (nameState_ == Name::None)
        AskForName();
}

void DBusStatusItem::Hide()
{
    wanted_ = false;
    if (nameState_ != Name::Owned)
        return; // a name on its way is given back when it comes
    // Set without waiting for the bus. A Show right after this asks anew, and as messages on one
    // connection keep their order, the release is handled before that request.
    nameState_ = Name::None;
    bus_.send(QDBusMessage::createMethodCall(
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"))
              << name_);
}

// If the name is still on its way nothing is done here: NameAnswered registers when it comes, with
// whichever watcher runs then.
void DBusStatusItem::WatcherAppeared()
{
    if (wanted_ && nameState_ == Name::Owned)
        Register();
}

void DBusStatusItem::AskForName()
{
    // Marks the request as under way, so that further Shows before the answer do not send another.
    nameState_ = Name::Asked;
    // Not queued behind another owner: the name is this process's own.
    QDBusMessage ask = QDBusMessage::createMethodCall(
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"))
                       << name_ << 4U;
    // The call watcher is a child of this item, so if the item is destroyed first, the answer is
    // not delivered to a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            Complain(QStringLiteral("could not be shown"), reply.error().message());
        // 1: now the owner; 4: the owner already.
        NameAnswered(!reply.isError() && (reply.value() == 1 || reply.value() == 4));
    });
}

// Settles what Show and Hide left open while the request was out. After Show, Hide, Show there is
// one request and one registration. A refusal goes back to None, so the next Show asks again.
void DBusStatusItem::NameAnswered(bool owned)
{
    nameState_ = owned ? Name::Owned : Name::None;
    if (!owned)
        return;
    // nameState_ has to be Owned by now: Hide returns early in any other state, and the name would
    // stay taken with nothing to show.
    if (!wanted_) {
        Hide(); // taken away while the name was on its way
        return;
    }
    Register();
}

// Called only with the name owned, since the watcher is given that name to find the item by. A
// failure changes no state: the name is kept, and the next watcher to appear is asked again.
void DBusStatusItem::Register()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"))
                        << name_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        // A watcher that went meanwhile is no fault: the next one is registered with when it comes.
        if (answer->isError() && answer->error().type() != QDBusError::ServiceUnknown)
            Complain(QStringLiteral("could not be registered"), answer->error().message());
    });
}

} // namespace platform
