// Quantity details of a norm placed directly under a division: the rows that derive the norm's
// quantity from the division's (its quantity, a unit amount, the total) and the quantity
// expression they give. Made for one call of the norm object's FillGclMxRows and freed after it.
#pragma once

class TFileDataHandler;
class TSFRowItem;

class TFbDeGclMxFiller {
public:
    explicit TFbDeGclMxFiller(TFileDataHandler& fd);

    // Fills the norm's quantity details from its division and sets the norm's quantity from
    // their total. Does nothing for a null row, a row that is not a norm, a norm whose parent is
    // not a division, or a norm that already has quantity-detail rows. Never throws for odd
    // units or quantities (a 0, negative or missing quantity gives defined rows).
    void Execute(TSFRowItem* deRow);

private:
    TFileDataHandler& FD;
};
