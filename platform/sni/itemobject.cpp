/*
 * Keeps the last status it was shown as values ready for the bus, and serves them to tray hosts.
 * Show() turns a status into pictures, words and a label, stores them and signals only what
 * differs; a host then reads the new values back through handleMessage(), which takes them from
 * Properties(). Signals go out only while live_ is set, but values are stored either way, so an
 * item can be filled before it goes on the bus. A host's click travels the other way, to
 * onActivate_ with the sender's bus name.
 */
#include "platform/sni/itemobject.h"

#include "platform/glance/traypicture.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <utility>

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The menu object is registered at this path by DBusStatusItem, which has its own copy of the
// string; the two must stay equal, or hosts follow the Menu property to nothing.
const QString kMenuPath = QStringLiteral("/StatusNotifierItem/Menu");
// The window's own caption: what panels list the item as.
const QString kTitle = QStringLiteral("Выход из Win-95");
// The longest label there is, for hosts that keep room for it.
const QString kLabelGuide = QStringLiteral("меньше минуты");

// Written by hand, so it must be kept in step with Properties() (names and types), with the
// signatures handleMessage() accepts and with the names passed to Signal(). The label properties
// are declared here even while Properties() leaves them out.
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

} // namespace

namespace platform {

const QString StatusItemObject::kPath = QStringLiteral("/StatusNotifierItem");
const QString StatusItemObject::kInterface = QStringLiteral("org.kde.StatusNotifierItem");

StatusItemObject::StatusItemObject(QDBusConnection bus, SniPixmaps picture,
                                   std::function<void(const QString&)> onActivate)
    : bus_(std::move(bus)), picture_(std::move(picture)), onActivate_(std::move(onActivate))
{
    // Qt's D-Bus can only marshal custom types it knows, so this comes before a picture or tooltip
    // can be sent.
    RegisterSniTypes();
}

void StatusItemObject::Show(const JobStatus& status)
{
    SniPixmaps icon;
    for (const int size : kStatusPictureSizes)
        icon << SniPixmapOf(StatusPicture(status, size));
    // All in the title: LXQt's panel shows the title alone, the others show it first. The picture's
    // description says the same, so that Xfce's panel, which shows it under a title that differs,
    // shows the title alone.
    const QString words = StatusToolTip(status);
    // The tooltip carries the program's own picture, not the job's, so it changes only when the
    // words do.
    const SniToolTip tip{{}, picture_, words, {}};
    // Taken before label_ is replaced. Label() is empty while labels are off, so a new label then
    // compares equal below and sends nothing.
    const QString before = Label();
    label_ = StatusLabel(status);
    // Each exchange stores the new value and compares the old one with it. They stand as separate
    // statements because inside the || below a changed icon would skip the second exchange and
    // leave accessible_ out of date.
    const bool newIcon = std::exchange(icon_, icon) != icon;
    const bool newDescription = std::exchange(accessible_, words) != words;
    const bool newTip = std::exchange(tip_, tip) != tip;
    // The interface has no signal of its own for the description, so a change of words alone is
    // announced as a new icon too.
    if (newIcon || newDescription)
        Signal(QStringLiteral("NewIcon"));
    if (newTip)
        Signal(QStringLiteral("NewToolTip"));
    if (Label() != before)
        SendLabel();
}

void StatusItemObject::SetLabelled(bool labelled)
{
    // label_ is kept up to date by Show() even while labels are off, so switching them on has the
    // current text to send at once.
    if (std::exchange(labelled_, labelled) != labelled)
        SendLabel();
}

void StatusItemObject::SetLive(bool live)
{
    // Sent before live_ is cleared, since Signal() drops everything once it is false. Going live
    // sends nothing here: the caller registers with the watcher afterwards.
    if (live_ && !live)
        Signal(QStringLiteral("NewStatus"), {QStringLiteral("Passive")});
    live_ = live;
}

void StatusItemObject::SendLabel()
{
    // With labels off both arguments are empty strings.
    Signal(QStringLiteral("XAyatanaNewLabel"), {Label(), labelled_ ? kLabelGuide : QString()});
}

QString StatusItemObject::Label() const
{
    return labelled_ ? label_ : QString();
}

void StatusItemObject::Signal(const QString& name, const QVariantList& arguments)
{
    if (!live_)
        return;
    // Sent without waiting for anything; a host that wants the new value asks for it.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

QString StatusItemObject::introspect(const QString&) const
{
    // Only the interface element: Qt puts the enclosing node and the standard interfaces around
    // it.
    return kIntrospection;
}

// Returning true means the message has been answered here; false hands it back to Qt. Property
// calls are sorted out first, then other interfaces, and what remains is matched by method name
// and signature together.
bool StatusItemObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const auto reply = [&](const QVariantList& values) {
        connection.send(message.createReply(values));
        return true;
    };
    if (message.interface() == kProperties) {
        const QVariantMap all = Properties();
        if (member == u"GetAll")
            return reply({all});
        // Get must answer with a variant, hence the QDBusVariant: Status goes out as "v" holding a
        // string, not as a bare "s". A label asked for while labels are off is not in the map and
        // gets the error below.
        if (member == u"Get" && args.size() == 2 && all.contains(args[1].toString()))
            return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
        // Set is refused as read-only whatever the property; the rest, an unknown name or a wrong
        // argument count included, is answered as unknown.
        connection.send(message.createErrorReply(member == u"Set" ? QDBusError::PropertyReadOnly
                                                                  : QDBusError::UnknownProperty,
                                                 QStringLiteral("no such property to change")));
        return true;
    }
    // D-Bus lets a caller leave the interface out, so an empty one is matched by method name
    // alone.
    if (!message.interface().isEmpty() && message.interface() != kInterface)
        return false; // Introspectable: Qt answers with introspect()
    const QString signature = message.signature();
    if (member == u"Activate" && signature == u"ii") {
        // The callback runs before the reply is sent and is called unchecked, so it must not be
        // empty. The click's coordinates are not used.
        onActivate_(message.service());
        return reply({});
    }
    // A middle click, the host's own menu request and the wheel do nothing.
    if ((member == u"SecondaryActivate" || member == u"ContextMenu") && signature == u"ii")
        return reply({});
    if (member == u"Scroll" && signature == u"is")
        return reply({});
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
    return true;
}

QVariantMap StatusItemObject::Properties() const
{
    // The C++ type of each value decides its type on the wire: the menu's path is wrapped so that
    // it goes as "o" rather than "s", and a plain int gives "i".
    QVariantMap all{{QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
                    {QStringLiteral("Id"), QStringLiteral("kyd32")},
                    {QStringLiteral("Title"), kTitle},
                    {QStringLiteral("Status"), live_ ? QStringLiteral("Active") : QStringLiteral("Passive")},
                    {QStringLiteral("WindowId"), 0},
                    {QStringLiteral("IconThemePath"), QString()},
                    {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(kMenuPath))},
                    {QStringLiteral("ItemIsMenu"), false},
                    {QStringLiteral("IconName"), QString()},
                    {QStringLiteral("IconPixmap"), QVariant::fromValue(icon_)},
                    {QStringLiteral("IconAccessibleDesc"), accessible_},
                    {QStringLiteral("OverlayIconName"), QString()},
                    {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(SniPixmaps())},
                    {QStringLiteral("AttentionIconName"), QString()},
                    {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(SniPixmaps())},
                    {QStringLiteral("AttentionMovieName"), QString()},
                    {QStringLiteral("ToolTip"), QVariant::fromValue(tip_)}};
    // Not even empty where no label is shown: mate-panel puts a label it reads, "" too, in the
    // picture's place.
    if (labelled_) {
        // label_ can be used directly, as Label() would return the same inside this branch.
        all.insert(QStringLiteral("XAyatanaLabel"), label_);
        all.insert(QStringLiteral("XAyatanaLabelGuide"), kLabelGuide);
    }
    return all;
}

} // namespace platform
