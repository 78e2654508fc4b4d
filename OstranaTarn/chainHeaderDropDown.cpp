// The skin's drop-downs (oruDropDown) as the chain header's program and bank lists.
#include "chainHeaderPanel.h"

#include "oruDropDown.h"

namespace {

class oruDropDownList : public II_chainHeaderList {
public:
    explicit oruDropDownList(oruDropDown* list) : m_pList(list) {}
    void clearItems() override { m_pList->clear(); }
    void addItem(const wxString& label, int value) override { m_pList->addItem(label, value, false); }
    void selectByValue(int value) override { m_pList->selectByValue(value); }  // none when no item has it
    bool hasSelection() override { return m_pList->getSelectedPosition() >= 0; }
    wxString selectedLabel() override { return m_pList->getSelectedLabel(); }
    int selectedValue() override { return m_pList->getSelectedValue(); }
    void openEditDialog() override { m_pList->openEditDialog(); }

private:
    oruDropDown* m_pList;  // the skin control (child window of the header)
};

}  // namespace

void oruInstallChainHeaderDropDowns()
{
    oruSetChainHeaderListBinder([](wxWindow* control) -> std::unique_ptr<II_chainHeaderList> {
        auto* list = dynamic_cast<oruDropDown*>(control);
        if (!list) return nullptr;
        list->setEditable(true);  // programs and banks are renamed in place
        return std::make_unique<oruDropDownList>(list);
    });
}
