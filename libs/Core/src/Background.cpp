#include "Core/Background.h"

#include "ElasticPool.h"

namespace Core {

void startInBackground(std::function<void()> work)
{
    ElasticPool::shared().run(std::move(work));
}

} // namespace Core
