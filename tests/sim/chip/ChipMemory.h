#pragma once
// The chip's memories and registers as the loader and the CPU bus see them: the target
// memory (internal flash with its controller, CFI parallel flash, SPI or QSPI flash, RAM),
// the sparse rest of the address space with the registers, and the effects of register
// writes (resets, clock set-up). Pure logic, no I/O.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "SimChip.h"

namespace sim {

// Fills in the defaults that depend on the target (memory kind, base, size, identification).
SimChipConfig ResolveConfig(SimChipConfig config);

enum class BusEffect { None, SoftwareReset, PowerOffReset, ClockSetUp };

class ChipMemory {
public:
    explicit ChipMemory(const SimChipConfig& resolved);

    // CPU bus accesses (READ_MEMx_REQ, WRITE_MEMx_REQ, WRITE_BMC_REG_REQ); width 1, 2 or 4.
    uint32_t BusRead(uint32_t address, int width);
    BusEffect BusWrite(uint32_t address, uint32_t value, int width);

    // The loader's own flash operations; false when the loader refuses (Cfm 0).
    bool Program(uint32_t address, const std::vector<uint16_t>& words);
    bool Erase(uint32_t address, uint16_t command);
    uint8_t FlashOpRead(uint32_t address);  // what CALC_CRC32_REQ and READ_PROG_MEM16_REQ read
    void SetLoaderConfig(const LoaderConfig& config) { loaderConfig_ = config; }
    const std::optional<LoaderConfig>& GetLoaderConfig() const { return loaderConfig_; }

    // Inspection, without side effects (flash commands and status bits are not touched).
    uint8_t Peek(uint32_t address) const;
    void Poke(uint32_t address, uint8_t value);
    std::vector<uint8_t> InfoBlock(uint32_t bankBase) const;

    const std::vector<std::string>& Notes() const { return notes_; }
    void Note(const std::string& text);  // keeps the first 200

private:
    struct Controller {
        uint32_t controlRegister;
        std::vector<uint32_t> banks;
        uint32_t upperBankFrom;
        int width;
        uint32_t unlock1Offset, unlock1Value, unlock2Offset, unlock2Value, startValue;
        bool sc14480;
    };
    enum class FlashMode { Array, Autoselect, Query };

    bool InTarget(uint32_t address, uint32_t& offset) const;  // on the bus
    uint8_t ReadByte(uint32_t address);
    void WriteBytes(uint32_t address, uint32_t value, int width);
    void ProgramBytes(uint32_t offset, uint32_t value, int width);
    bool EraseRange(uint32_t offset, uint32_t length);

    // Internal flash controller.
    uint16_t ControlRead();
    void ControlWrite(uint16_t value);
    void InternalFlashWrite(uint32_t address, uint32_t value, int width);
    void RunControllerCommand(uint32_t address);
    uint32_t BankOf(uint32_t address) const;
    uint32_t BankEnd(uint32_t bankBase) const;
    void SetBusy(uint16_t bits);

    // Parallel flash.
    void ParallelWrite(uint32_t offset, uint16_t value);
    uint16_t QueryWord(uint32_t offset) const;
    bool EraseBlockAt(uint32_t offset);
    void BuildCfiTable();

    SimChipConfig config_;
    std::vector<uint8_t> target_;
    uint32_t busBase_ = 0;  // where the target memory appears on the bus
    bool onBus_ = true;
    std::unordered_map<uint32_t, uint8_t> other_;
    std::optional<LoaderConfig> loaderConfig_;
    std::vector<std::string> notes_;

    std::optional<Controller> controller_;
    uint16_t control_ = 0;
    uint16_t busyBits_ = 0;
    int busyLeft_ = 0;
    int sequence_ = 0;
    uint32_t unlock1Address_ = 0, unlock2Address_ = 0;
    std::map<uint32_t, std::vector<uint8_t>> infoBlocks_;

    FlashMode mode_ = FlashMode::Array;
    int cycle_ = 0;
    bool programNext_ = false;
    std::vector<uint8_t> cfi_;

    uint32_t resetRegister_ = 0, powerRegister_ = 0;
};

}  // namespace sim
