// Model of a point window: the points of one kind over every device of the protocol
// object, one header row per device (collapsible) and below it the device's points,
// ten a row in list style or one a row with the property columns in details style. It
// keeps no copy of the points: only the header row of each device, the collapsed
// devices and the property ids of the detail columns; every text, colour, image and
// tooltip is asked of the plug-in's objects when the cell is shown.
//
// GUI thread only. Points are read without a lock while generator and plug-in threads
// write them; the managers lock each call themselves.
#pragma once

#include "host/models/ownerdatamodel.h"

#include "framework/interfaces.h"

#include <QColor>
#include <QIcon>

#include <functional>
#include <optional>
#include <vector>

class CInfoModel : public COwnerDataModel {
    Q_OBJECT
public:
    enum Style { kListStyle = 0, kDetailsStyle = 1 };
    static constexpr int kPointsPerRow = 10;
    static constexpr int kNumberColumnWidth = 100;
    static constexpr int kValueColumnWidth = 60;
    static constexpr int kNameColumnWidth = 150;
    static constexpr int kFirstPropertyColumn = 3;
    static constexpr int kPropertyIdCount = 64;
    static const QColor kHeaderColour;
    static const QColor kOddRowColour;
    static const QColor kGapColour;

    CInfoModel(int32_t kind, QObject* parent);

    int32_t Kind() const { return m_kind; }
    // The protocol object whose devices are shown (null: no rows).
    void SetProtocol(IProtocol* protocol);
    IProtocol* Protocol() const { return m_protocol; }
    // The application's hexadecimal display switch, read at every formatting.
    static void SetHexDisplaySource(std::function<bool()> source);

    // Switches the style; details columns come from device 0 at this moment.
    void SetStyle(int style);
    int GetStyle() const { return m_style; }
    // The width of each column of the style, for the view.
    const std::vector<int>& ColumnWidths() const { return m_columnWidths; }
    // Rebuilds the header rows from the devices and resets the row count.
    void Recount();

    // The device of the last header row at or above the row, and that header row.
    IDevice* FindDevice(int row, int* headerRow) const;
    IInfo* GetInfoAt(int row, int column, IDevice** device = nullptr) const;
    bool IsHeaderRow(int row) const;
    // The header row of a device, or -1.
    int HeaderRowOf(IDevice* device) const;
    IInfoMgr* ManagerOf(IDevice* device) const;

    bool IsCollapsed(IDevice* device) const;
    // Collapses a shown device or shows a collapsed one, then recounts.
    void ToggleDevice(IDevice* device);
    // Shows the device alone (one recount); its header row afterwards.
    int ShowDeviceAlone(IDevice* device);

    // The cell of the changed point, found by its number among the device's points;
    // invalid when the device is collapsed, unknown or lacks the point.
    QModelIndex IndexOfPoint(IDevice* device, int32_t number) const;
    // Repaints the changed point's cell (list style) or row (details style).
    void PointChanged(IDevice* device, int32_t number);

    void SetShowTips(bool show) { m_showTips = show; }
    bool ShowTips() const { return m_showTips; }

    // The text of a number, value or property: hexadecimal integers when the switch is on.
    static QString FormatInfoValue(const Variant& value);
    // The HTML table of a point's name, number and properties.
    QString ToolTipText(IDevice* device, IInfo* point) const;

    QVariant data(const QModelIndex& index, int role) const override;

protected:
    QString CellText(int row, int column) const override;
    QVariant CellForeground(int row, int column) const override;

private:
    struct DeviceRow {
        IDevice* device;
        int header;
    };

    void RebuildColumns();
    QString DetailText(IInfo* point, int column) const;
    QString ListValueText(IInfo* point) const;
    QVariant CellBackground(int row, int column) const;
    QIcon RowImage(int row) const;
    // Red for a gap before the point (list style), the telecontrol pending colour.
    std::optional<QColor> PointColour(IInfo* point, IInfoMgr* manager, int position) const;

    const int32_t m_kind;
    IProtocol* m_protocol = nullptr;
    int m_style = kListStyle;
    bool m_showTips = true;
    std::vector<DeviceRow> m_deviceRows;
    std::vector<IDevice*> m_collapsed;
    std::vector<int32_t> m_propIds;
    std::vector<int> m_columnWidths;
};
