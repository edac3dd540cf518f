/*
 * Serves a flat menu on D-Bus through com.canonical.dbusmenu. SetEntries replaces the entries and
 * signals either a new layout or just the properties that differ; handleMessage answers calls from
 * the same entries_ and revision_. Id 0 stands for the root, so entries need other ids; they are
 * the root's children and have none of their own. A click leaves through onClicked_ with the
 * sender's bus name, after the call has been answered, so the receiver can judge who clicked.
 */
#include "platform/menu/dbusmenu.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// A node of GetLayout's answer, (ia{sv}av): the children are variants that each hold a node.
struct LayoutNode {
    int id = 0;
    QVariantMap properties;
    QList<LayoutNode> children;
};

// An entry's changed or dropped properties, (ia{sv}) and (ias).
struct EntryProperties {
    int id = 0;
    QVariantMap properties;
};
struct EntryDropped {
    int id = 0;
    QStringList names;
};

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after.
Q_DECLARE_METATYPE(LayoutNode)
Q_DECLARE_METATYPE(EntryProperties)
Q_DECLARE_METATYPE(EntryDropped)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const LayoutNode& node)
{
    argument.beginStructure();
    argument << node.id << node.properties;
    // The element type is named because a leaf writes no elements, and an empty array still needs
    // its signature. Children travel inside variants as a D-Bus signature cannot refer to itself.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const LayoutNode& child : node.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// This class only sends nodes, but qDBusRegisterMetaType wants both directions of every type it
// registers.
const QDBusArgument& operator>>(const QDBusArgument& argument, LayoutNode& node)
{
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    node.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The variant holds a structure not yet decoded; the cast comes back to this operator for
        // it, level by level, until a node has no children.
        node.children << qdbus_cast<LayoutNode>(child.variant());
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const EntryProperties& entry)
{
    argument.beginStructure();
    // The order of the fields is the wire format: id, then the map, gives the (ia{sv}) that
    // kIntrospection announces.
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EntryProperties& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const EntryDropped& entry)
{
    argument.beginStructure();
    // Gives (ias), an element of removedProps in ItemsPropertiesUpdated.
    argument << entry.id << entry.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, EntryDropped& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.names;
    argument.endStructure();
    return argument;
}

void RegisterTypes()
{
    // A local static's initialiser runs once, so later menus do not register again. The lists are
    // registered besides their elements because the signal and GetGroupProperties send whole
    // lists.
    static const bool registered = [] {
        qDBusRegisterMetaType<LayoutNode>();
        qDBusRegisterMetaType<EntryProperties>();
        qDBusRegisterMetaType<QList<EntryProperties>>();
        qDBusRegisterMetaType<EntryDropped>();
        qDBusRegisterMetaType<QList<EntryDropped>>();
        return true;
    }();
    (void)registered;
}

// A separator has a type and no label, an action a label and no type, so an entry that changes
// from one to the other drops a property as well as gaining one. The two flags are written even
// when true, so a client can ask for them by name.
QVariantMap AllPropertiesOf(const platform::DBusMenuEntry& entry)
{
    QVariantMap properties;
    if (entry.separator)
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    else
        properties.insert(QStringLiteral("label"), entry.label);
    properties.insert(QStringLiteral("enabled"), entry.enabled);
    properties.insert(QStringLiteral("visible"), entry.visible);
    return properties;
}

// No names means all properties, as the callers of GetLayout and GetGroupProperties expect. A name
// the entry lacks is ignored: "label" and "icon-name" asked of an action leave "label" alone.
QVariantMap Only(QVariantMap properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    // Erasing yields the next position, so the loop steps on only past a property that is kept.
    for (auto it = properties.begin(); it != properties.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = properties.erase(it);
    }
    return properties;
}

// introspect() hands this text out as it stands, and handleMessage compares signatures with
// literals of its own. A method changed here must change there too: GetLayout's three inputs i, i
// and as are checked as "iias".
const QString kIntrospection = QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps" direction="out"/>
      <arg type="a(ias)" name="removedProps" direction="out"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision" direction="out"/>
      <arg type="i" name="parent" direction="out"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id" direction="out"/>
      <arg type="u" name="timestamp" direction="out"/>
    </signal>
  </interface>
)xml");

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

namespace platform {

const QString DBusMenu::kInterface = QStringLiteral("com.canonical.dbusmenu");

DBusMenu::DBusMenu(QDBusConnection bus, QString path,
                   std::function<void(int id, const QString& sender)> onClicked)
    : bus_(std::move(bus)), path_(std::move(path)), onClicked_(std::move(onClicked))
{
    // The types must be known before the first signal or answer carries one, and SetEntries may
    // send a signal right after construction.
    RegisterTypes();
}

// Chooses the smaller message that still tells everything. The same ids in the same order mean
// that only properties differ; an entry added, removed or moved (1, 2, 3 becoming 1, 3) means a
// new layout, sent with the root, 0, as the changed parent.
void DBusMenu::SetEntries(std::vector<DBusMenuEntry> entries)
{
    const auto idsOf = [](const std::vector<DBusMenuEntry>& list) {
        std::vector<int> ids;
        ids.reserve(list.size());
        for (const DBusMenuEntry& entry : list)
            ids.push_back(entry.id);
        return ids;
    };
    // An equal list raises no revision and sends nothing, so callers may set the menu as often as
    // they like.
    if (entries == entries_)
        return;
    // Raised for changed properties too, though that signal does not carry it: the next GetLayout
    // reports it.
    ++revision_;
    if (idsOf(entries) != idsOf(entries_)) {
        entries_ = std::move(entries);
        bus_.send(QDBusMessage::createSignal(path_, kInterface, QStringLiteral("LayoutUpdated"))
                  << revision_ << 0);
        return;
    }
    QList<EntryProperties> updated;
    QList<EntryDropped> dropped;
    // Both lists have the same ids in the same order here, so index i means the same entry in
    // each.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QVariantMap before = AllPropertiesOf(entries_[i]);
        const QVariantMap after = AllPropertiesOf(entries[i]);
        EntryProperties changed{entries[i].id, {}};
        for (auto it = after.begin(); it != after.end(); ++it) {
            // A key that was not there before yields an invalid value, which differs from the new
            // one, so a gained property is sent as well. When only a label changes, the label is
            // all that is sent.
            if (before.value(it.key()) != it.value())
                changed.properties.insert(it.key(), it.value());
        }
        if (!changed.properties.isEmpty())
            updated << changed;
        EntryDropped gone{entries[i].id, {}};
        for (auto it = before.begin(); it != before.end(); ++it) {
            // An action turned into a separator lists "label" here, while its new "type" went into
            // changed.
            if (!after.contains(it.key()))
                gone.names << it.key();
        }
        if (!gone.names.isEmpty())
            dropped << gone;
    }
    // Replaced only now, since the comparison above reads the old entries.
    entries_ = std::move(entries);
    bus_.send(QDBusMessage::createSignal(path_, kInterface, QStringLiteral("ItemsPropertiesUpdated"))
              << QVariant::fromValue(updated) << QVariant::fromValue(dropped));
}

// The pointer leads into entries_ and holds only until SetEntries replaces them. Should an id
// occur twice, the first entry is found.
const DBusMenuEntry* DBusMenu::Find(int id) const
{
    const auto it = std::ranges::find(entries_, id, &DBusMenuEntry::id);
    return it == entries_.end() ? nullptr : &*it;
}

// An unknown id gives an empty map, and so does a known one with none of the names; callers that
// must tell them apart ask Find as well.
QVariantMap DBusMenu::PropertiesOf(int id, const QStringList& names) const
{
    if (id == 0)
        return Only({{QStringLiteral("children-display"), QStringLiteral("submenu")}}, names);
    const DBusMenuEntry* entry = Find(id);
    return entry ? Only(AllPropertiesOf(*entry), names) : QVariantMap();
}

QString DBusMenu::introspect(const QString&) const
{
    return kIntrospection;
}

// Returns true once an answer has been sent, an error included, and false to leave the message to
// Qt. Properties calls come first, then the menu's own methods, each recognised by name and
// signature.
bool DBusMenu::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const auto reply = [&](const QVariantList& values) {
        QDBusMessage answer = message.createReply(values);
        connection.send(answer);
        return true;
    };
    const auto fail = [&](QDBusError::ErrorType type, const QString& text) {
        connection.send(message.createErrorReply(type, text));
        return true;
    };
    if (message.interface() == kProperties) {
        // The version is unsigned because kIntrospection declares it as "u"; a plain 3 would go
        // out as "i".
        const QVariantMap all{{QStringLiteral("Version"), 3U},
                              {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                              {QStringLiteral("Status"), QStringLiteral("normal")},
                              {QStringLiteral("IconThemePath"), QStringList()}};
        if (member == u"GetAll")
            return reply({all});
        // Get returns a variant, hence the wrapping. An unknown name falls through to the error
        // below.
        if (member == u"Get" && args.size() == 2 && all.contains(args[1].toString()))
            return reply({QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
        if (member == u"Set")
            return fail(QDBusError::PropertyReadOnly, QStringLiteral("read only"));
        return fail(QDBusError::UnknownProperty, QStringLiteral("no such property"));
    }
    // D-Bus allows a call to leave out its interface; such a call is taken as meant for the menu.
    if (!message.interface().isEmpty() && message.interface() != kInterface)
        return false; // Introspectable: Qt answers with introspect()
    // Compared before args is indexed, so that the arguments exist and have the expected types.
    // GetLayout called with "ii" alone matches nothing and ends at the unknown method below.
    const QString signature = message.signature();
    if (member == u"GetLayout" && signature == u"iias") {
        const int parent = args[0].toInt();
        const int depth = args[1].toInt();
        const QStringList names = args[2].toStringList();
        if (parent != 0 && !Find(parent))
            return fail(QDBusError::InvalidArgs, QStringLiteral("no such entry"));
        LayoutNode node{parent, PropertiesOf(parent, names), {}};
        // Depth 0 asks for the root alone. Any other depth, -1 or 1 alike, gives the whole menu,
        // since it has one level.
        if (parent == 0 && depth != 0) {
            for (const DBusMenuEntry& entry : entries_)
                node.children << LayoutNode{entry.id, PropertiesOf(entry.id, names), {}};
        }
        return reply({revision_, QVariant::fromValue(node)});
    }
    if (member == u"GetGroupProperties" && signature == u"aias") {
        QList<int> ids = qdbus_cast<QList<int>>(args[0]);
        // An empty list of ids asks for everything, the root included.
        if (ids.isEmpty()) {
            ids << 0;
            for (const DBusMenuEntry& entry : entries_)
                ids << entry.id;
        }
        QList<EntryProperties> found;
        for (int id : std::as_const(ids)) {
            // Ids that are gone are left out of the answer instead of failing the whole call.
            if (id == 0 || Find(id))
                found << EntryProperties{id, PropertiesOf(id, args[1].toStringList())};
        }
        return reply({QVariant::fromValue(found)});
    }
    if (member == u"GetProperty" && signature == u"is") {
        // One name is asked for, so the map holds one value at the most and first() is the one
        // wanted.
        const QVariantMap properties = PropertiesOf(args[0].toInt(), {args[1].toString()});
        if (properties.isEmpty())
            return fail(QDBusError::InvalidArgs, QStringLiteral("no such property"));
        return reply({QVariant::fromValue(QDBusVariant(properties.first()))});
    }
    if ((member == u"Event" && signature == u"isvu") ||
        (member == u"EventGroup" && signature == u"a(isvu)")) {
        // The single event and the group are brought into one list, so that the rules for a click
        // are written once.
        std::vector<std::pair<int, QString>> events;
        if (member == u"Event") {
            events.emplace_back(args[0].toInt(), args[1].toString());
        } else {
            const QDBusArgument group = args[0].value<QDBusArgument>();
            group.beginArray();
            while (!group.atEnd()) {
                int id = 0;
                QString event;
                QDBusVariant data;
                uint timestamp = 0;
                group.beginStructure();
                // The data and the time are not used, but have to be read to reach the end of the
                // structure.
                group >> id >> event >> data >> timestamp;
                group.endStructure();
                events.emplace_back(id, event);
            }
            group.endArray();
        }
        QList<int> unknown;
        bool picked = false;
        for (const auto& [id, event] : events) {
            const DBusMenuEntry* entry = id == 0 ? nullptr : Find(id);
            // The root is neither unknown nor clickable: an event for 0 passes without effect.
            if (id != 0 && !entry) {
                unknown << id;
            } else if (event == u"clicked" && entry && entry->visible && entry->enabled && !picked) {
                // One call yields one click at the most: a group with "clicked" for 3 and then 5,
                // both visible and enabled, acts on 3 alone. A hidden or disabled entry is passed
                // over without being reported as unknown.
                picked = true;
                // After the answer: the click may change or take away the menu.
                QTimer::singleShot(0, this,
                                   [this, id = id, sender = message.service()] { onClicked_(id, sender); });
            }
        }
        // Event has no output, so an unknown id is reported only to callers of EventGroup.
        if (member == u"Event")
            return reply({});
        return reply({QVariant::fromValue(unknown)});
    }
    // Nothing is prepared on opening: SetEntries has already signalled each change, so no update
    // is needed.
    if (member == u"AboutToShow" && signature == u"i")
        return reply({false});
    if (member == u"AboutToShowGroup" && signature == u"ai")
        return reply({QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())});
    return fail(QDBusError::UnknownMethod, QStringLiteral("no such method"));
}

} // namespace platform
