// Writes a replica model folder and its test signal, for running an
// independent implementation on the same files:
//   qwen_replica_writer <folder> original|mlx4 [small|0.6b] [seconds] [endless]
// ("endless": no closing token stands out, so runs go to their token limit)
#include "QwenRuntimeTestSupport/ReplicaWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> original|mlx4 [small|0.6b] [seconds]\n", argv[0]);
        return 2;
    }
    using namespace QwenRuntimeTestSupport;
    const std::string layout = argv[2];
    const bool real = argc > 3 && std::string(argv[3]) == "0.6b";
    const double seconds = argc > 4 ? std::atof(argv[4]) : 9.0;
    ReplicaShape shape = real ? realShape06B() : ReplicaShape{};
    shape.closingTokensStand = !(argc > 5 && std::string(argv[5]) == "endless");
    writeReplica(argv[1], layout == "mlx4" ? Layout::Mlx4Bit : Layout::Original, shape);
    writeWav(std::string(argv[1]) + "/signal.wav", replicaSamples(seconds));
    return 0;
}
