// engine::Table: the data-set side: observers, disabled controls, display
// labels and field visibility.
#include "engine/table_private.h"

namespace engine {

// While controls are disabled the event is not queued: only a flag is kept, so its kind and record
// number are dropped and EnableControls sends one DataSetChanged for the whole stretch.
void Table::Impl::notify(DataEvent e, uint32_t r)
{
    if (disabled > 0) {
        pendingNotify = true;
        return;
    }
    // The loop runs over a copy, so an observer may add or remove observers from inside its call
    // without breaking the iteration.
    auto obs = observers;
    for (auto &[id, fn] : obs)
        if (fn)
            fn(e, r);
}

void Table::Impl::scrolled()
{
    notify(DataEvent::Scrolled, recno);
    // Called even while controls are disabled, since only notify looks at the counter.
    if (q->AfterScroll)
        q->AfterScroll(*q);
}

// ============================================================== data set ==

void Table::DisableControls() { ++d->disabled; }

void Table::EnableControls()
{
    // Calls nest: after two DisableControls the first call here takes 2 to 1 and sends nothing,
    // the second reaches 0 and notifies. A call at 0 changes nothing.
    if (d->disabled > 0 && --d->disabled == 0 && d->pendingNotify) {
        d->pendingNotify = false;
        d->notify(DataEvent::DataSetChanged);
    }
}

bool Table::ControlsDisabled() const { return d->disabled > 0; }

int Table::AddObserver(std::function<void(DataEvent, uint32_t)> observer)
{
    // Ids come from a rising counter, so removing an observer does not free its id for another.
    int id = d->nextObserver++;
    d->observers.emplace_back(id, std::move(observer));
    return id;
}

void Table::RemoveObserver(int id)
{
    auto &v = d->observers;
    v.erase(std::remove_if(v.begin(), v.end(), [id](auto &p) { return p.first == id; }), v.end());
}

std::string Table::DisplayLabel(std::string_view field) const
{
    int i = d->needField(field);
    return size_t(i) < d->labels.size() ? d->labels[size_t(i)] : d->fields()[size_t(i)].name;
}

void Table::SetDisplayLabel(std::string_view field, std::string label)
{
    int i = d->needField(field);
    if (size_t(i) < d->labels.size())
        d->labels[size_t(i)] = std::move(label);
}

bool Table::FieldVisible(std::string_view field) const
{
    int i = d->needField(field);
    return size_t(i) < d->visibleFlags.size() ? d->visibleFlags[size_t(i)] != 0 : true;
}

void Table::SetFieldVisible(std::string_view field, bool visible)
{
    int i = d->needField(field);
    if (size_t(i) < d->visibleFlags.size())
        d->visibleFlags[size_t(i)] = visible;
}

}  // namespace engine
