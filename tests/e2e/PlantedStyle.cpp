// A Qt style plugin of a name that no Qt ships, planted in the game's folder (styles/) by
// e2e/test_desktops.py and named by QT_STYLE_OVERRIDE: where Qt looks in the program's folder,
// it is loaded, on the plain build too, whose own plugins hold no plugin of this name.
#include <QStyleFactory>
#include <QStylePlugin>

class PlantedStyle : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "PlantedStyle.json")

  public:
    QStyle* create(const QString&) override { return QStyleFactory::create("Fusion"); }
};

#include "PlantedStyle.moc"
