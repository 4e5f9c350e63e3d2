/*
 * Two parameter sets are equal only when all six fields match; the port name is compared
 * case-sensitively.
 */
#include "rs232/rs232portparams.h"

bool Rs232PortParams::operator==(const Rs232PortParams &other) const
{
    return m_portName == other.m_portName && m_baudRate == other.m_baudRate
        && m_dataBits == other.m_dataBits && m_parity == other.m_parity
        && m_stopBits == other.m_stopBits && m_flowControl == other.m_flowControl;
}
